#version 330 core
uniform sampler2D colorTexture; // texture unit 0
// 1 draws the colours inverted (1 - value per colour channel, 255 - v in 8 bits), 0 as they are.
uniform float invert;
in vec2 vTextureCoordinate;
out vec4 fragColor;

void main()
{
    vec4 c = texture(colorTexture, vTextureCoordinate);
    fragColor = vec4(mix(c.rgb, vec3(1.0) - c.rgb, invert), c.a);
}

#version 330 core
uniform sampler2D colorTexture; // texture unit 0
in vec2 vTextureCoordinate;
out vec4 fragColor;

void main()
{
    fragColor = texture(colorTexture, vTextureCoordinate);
}

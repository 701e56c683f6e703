#version 330 core
// Textured quad: 32-byte vertices, clip-space position then texture coordinate (+ 8 bytes padding).
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 textureCoordinate;
// -1 while drawing into the composed picture, which is stored top row first (as the
// picture's pixel coordinates count), +1 for the widget.
uniform float yDirection;
// 1 on an axis samples the texture mirrored along it (the horizontal and vertical flips).
uniform vec2 mirror;
out vec2 vTextureCoordinate;

void main()
{
    gl_Position = vec4(position.x, position.y * yDirection, position.z, position.w);
    vTextureCoordinate = mix(textureCoordinate, vec2(1.0) - textureCoordinate, mirror);
}

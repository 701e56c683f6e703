#version 330 core
// Textured quad: 32-byte vertices, clip-space position then texture coordinate (+ 8 bytes padding).
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 textureCoordinate;
out vec2 vTextureCoordinate;

void main()
{
    gl_Position = position;
    vTextureCoordinate = textureCoordinate;
}

#version 330 core
// Overlay vertex: 32 bytes, clip-space position then RGBA colour.
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
out vec4 vColor;

void main()
{
    gl_Position = position;
    vColor = color;
}

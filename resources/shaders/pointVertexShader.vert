#version 330 core
// Overlay vertex: 32 bytes, clip-space position then RGBA colour. Labels are drawn as one point
// per lit text pixel, so each point covers exactly one picture pixel.
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
out vec4 vColor;

void main()
{
    gl_Position = position;
    gl_PointSize = 1.0;
    vColor = color;
}

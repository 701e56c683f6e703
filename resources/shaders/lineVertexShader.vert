#version 330 core
// Overlay vertex: 32 bytes, clip-space position then RGBA colour.
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
// -1 while drawing into the composed picture, which is stored top row first (as the
// picture's pixel coordinates count), +1 for the widget.
uniform float yDirection;
out vec4 vColor;

void main()
{
    gl_Position = vec4(position.x, position.y * yDirection, position.z, position.w);
    vColor = color;
}

#version 450
// The interface's vertices: position in window pixels, texture coordinate, straight RGBA colour.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;

// The projection times the transform of what is being drawn.
layout(set = 1, binding = 0) uniform Transform {
    mat4 transform;
};

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec2 out_uv;

void main() {
    out_colour = vec4(colour.rgb * colour.a, colour.a);  // premultiplied, as every texture is
    out_uv = uv;
    gl_Position = transform * vec4(position, 0.0, 1.0);
}

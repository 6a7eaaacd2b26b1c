// The canvas's face, DejaVu Sans (free, from Debian's fonts-dejavu-core), as read-only bytes.
    .section .rodata.ks_canvas_face, "a"
    .balign 16
    .globl ks_canvas_face_begin
    .hidden ks_canvas_face_begin
ks_canvas_face_begin:
    .incbin KS_CANVAS_FACE
    .globl ks_canvas_face_end
    .hidden ks_canvas_face_end
ks_canvas_face_end:
    .section .note.GNU-stack, "", @progbits

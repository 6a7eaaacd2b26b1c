// The canvas's face, DejaVu Sans (free, from Debian's fonts-dejavu-core, which scripts/deps links
// into deps/), as read-only bytes. Found through the repository's folder on the include path.
    .section .rdata, "dr"
    .balign 16
    .globl ks_canvas_face_begin
ks_canvas_face_begin:
    .incbin "deps/canvas-face.ttf"
    .globl ks_canvas_face_end
ks_canvas_face_end:

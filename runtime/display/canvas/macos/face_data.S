// The canvas's face, DejaVu Sans (free, from Debian's fonts-dejavu-core, which scripts/deps links
// into deps/), as read-only bytes. Found through the repository's folder on the include path.
// Mach-O names carry a leading underscore.
    .section __TEXT,__const
    .balign 16
    .globl _ks_canvas_face_begin
_ks_canvas_face_begin:
    .incbin "deps/canvas-face.ttf"
    .globl _ks_canvas_face_end
_ks_canvas_face_end:

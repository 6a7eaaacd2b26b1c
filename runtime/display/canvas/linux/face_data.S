// The canvas's face, DejaVu Sans (free, from Debian's fonts-dejavu-core, which scripts/deps links
// into deps/), as read-only bytes. Found through the repository's folder on the include path.
#if defined(__APPLE__)
#define FACE_BEGIN _ks_canvas_face_begin
#define FACE_END _ks_canvas_face_end
    .section __TEXT,__const
#elif defined(_WIN32)
#define FACE_BEGIN ks_canvas_face_begin
#define FACE_END ks_canvas_face_end
    .section .rdata, "dr"
#else
#define FACE_BEGIN ks_canvas_face_begin
#define FACE_END ks_canvas_face_end
    .section .rodata.ks_canvas_face, "a"
    .hidden FACE_BEGIN
    .hidden FACE_END
#endif
    .balign 16
    .globl FACE_BEGIN
FACE_BEGIN:
    .incbin "deps/canvas-face.ttf"
    .globl FACE_END
FACE_END:
#if defined(__ELF__)
    .section .note.GNU-stack, "", @progbits
#endif

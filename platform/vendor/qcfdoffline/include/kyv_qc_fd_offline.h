/* kyv_qc_fd_offline: the offline face-detection library's four C entry points and the result records read through its handle. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One detected face, 72 bytes, little-endian. Coordinates are pixels of the
 * image given to QcFdProcess. This library fills id, score and the rectangle
 * from its cascades; the trained landmark network gives the eyes and the
 * mouth (centres of each eye's six points and of the outer lip), the
 * expression network the smile (degree = 100 x P(happy), score = 100 x the
 * probability of the answer given), and the eyes' aspect ratios the blink
 * values (each eye 0 open .. 100 closed, blink_detected 100 when both
 * together are past 100). Gaze and head directions are 0: no network gives
 * them. */
typedef struct offline_fd_info_t {
    int32_t id;             /* 0: 1, 2, ... in the order of the list */
    int8_t score;           /* 4: 75 with one eye found, 100 with both */
    uint8_t reserved0[3];   /* 5 */
    int32_t x;              /* 8: rectangle */
    int32_t y;              /* 12 */
    int32_t width;          /* 16 */
    int32_t height;         /* 20 */
    uint32_t reserved1;     /* 24 */
    int32_t left_eye[2];    /* 28, 32: centre of the eye on the image's left */
    int32_t right_eye[2];   /* 36, 40: centre of the eye on the image's right */
    int32_t mouth[2];       /* 44, 48 */
    uint8_t smile_degree;   /* 52 */
    uint8_t smile_score;    /* 53 */
    uint8_t reserved2;      /* 54 */
    int8_t gaze_angle;      /* 55 */
    int8_t updown_dir;      /* 56 */
    int8_t leftright_dir;   /* 57 */
    uint8_t reserved3[2];   /* 58 */
    int32_t roll_dir;       /* 60 */
    int8_t left_right_gaze; /* 64 */
    int8_t top_bottom_gaze; /* 65 */
    uint8_t blink_detected; /* 66 */
    uint8_t leye_blink;     /* 67 */
    uint8_t reye_blink;     /* 68 */
    uint8_t padding[3];     /* 69 */
} offline_fd_info_t;

/* What a handle points at: this header, then max_faces face records from
 * byte QC_FD_RECORDS_OFFSET. num_faces is valid after a successful
 * QcFdProcess and never exceeds the maximum given to QcFdCreate. */
typedef struct qc_fd_handle_header_t {
    uint64_t private_state; /* 0: the library's own */
    uint8_t num_faces;      /* 8 */
    uint8_t reserved[3];    /* 9 */
} qc_fd_handle_header_t;

#define QC_FD_NUM_FACES_OFFSET 8
#define QC_FD_RECORDS_OFFSET 12
#define QC_FD_RECORD_SIZE 72
#define QC_FD_VERSION "01.00.000"
/* Largest maximum QcFdCreate accepts (num_faces is one byte). */
#define QC_FD_MAX_FACES_LIMIT 255

/* Creates a detector for at most *max_faces faces (1..QC_FD_MAX_FACES_LIMIT).
 * 0 and *handle set; -1 for a null argument or a maximum out of range, -2
 * when the classifier data or the face networks are not installed (or
 * altered), -3 when memory is short. */
int32_t QcFdCreate(void** handle, const int32_t* max_faces);
/* Finds faces in one contiguous NV12 image (luma rows, then the interleaved
 * chroma rows, all stride bytes long; the image is stride pixels wide and
 * height rows high). The search runs on the luma, on a copy at most 640
 * pixels long: the frontal-face cascade gives boxes, the eye cascade looks
 * for eyes in each, and a box is kept as a face when at least one eye is
 * found (score 75, 100 with both). Faces come back in the image's pixels,
 * largest first. 0; -1 for a null
 * handle or image or a size below 2, -4 when the classifier failed (no
 * faces then). */
int32_t QcFdProcess(void* handle, const uint8_t* nv12, int32_t stride, int32_t height);
/* Releases the detector and sets *handle to null; a null handle is ignored. */
int32_t QcFdDestroy(void** handle);
/* "01.00.000". */
const char* GetVersion(void);

#ifdef __cplusplus
}
#endif

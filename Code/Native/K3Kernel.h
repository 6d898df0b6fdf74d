// K3Kernel.h - the call contract shared by the four sample-processing kernels
// (K3proc, K3SHproc, K3NSHproc, K3MSproc), the loader that binds them and the
// shell that calls them. Plain C so that every kernel library, whatever its
// platform or compiler, exports the same thing.
#ifndef K3_KERNEL_H
#define K3_KERNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sample format codes of a channel record. Only input record 0's code is read;
 * any other code makes a kernel return without touching anything. */
enum {
    K3_FORMAT_FLOAT32 = 1, /* 32-bit IEEE float */
    K3_FORMAT_INT16 = 3    /* signed 16-bit integer */
};

/* One channel record. A ZerlaSoundBuf "array" is these laid end to end; the
 * kernels use record 0 (left, or M) and record 1 (right, or S).
 *
 * Layout: a pointer followed by four 32-bit words. On a 32-bit build that is
 * the literal 20-byte record; on x86-64 the pointer is 8 bytes and the record
 * 24 bytes (the pointer-sized field keeps a real address there). Nothing but
 * the pointer, the stride and the format code is read by a kernel; the last
 * two words belong to the framework. */
typedef struct ZerlaSoundBuf {
    void* data;        /* first sample of this channel in this block */
    int32_t stride;    /* distance between samples of the channel, in samples */
    int32_t format;    /* K3_FORMAT_INT16 or K3_FORMAT_FLOAT32 */
    uint32_t reserved12; /* not read by any kernel */
    uint32_t reserved16; /* not read by any kernel */
} ZerlaSoundBuf;

#if defined(__cplusplus)
static_assert(sizeof(ZerlaSoundBuf) == (sizeof(void*) == 4 ? 20 : 24),
              "a channel record is one pointer and four 32-bit words");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(ZerlaSoundBuf) == (sizeof(void*) == 4 ? 20 : 24),
               "a channel record is one pointer and four 32-bit words");
#endif

/* Opaque to the kernels; passed through untouched. */
typedef struct ExternStruct ExternStruct;

/* The ten-argument process function. Every kernel library exports all four
 * kernels under these undecorated names with the platform's default C calling
 * convention (cdecl: the caller pops the arguments). On a 32-bit build every
 * argument is one 32-bit word (40 bytes in all); on x86-64 the arguments that
 * carry a pointer - the four pointers and the tenth word, which a
 * direct-process caller fills with a record pointer - are 64 bits wide.
 *
 * Called on whatever thread the caller processes audio on (the shell's
 * streaming thread or a direct-process host thread), always under the shell's
 * lock. The kernel owns nothing: the caller owns the records, the sample
 * buffers, the coefficient block and the state block.
 *
 *   in          input channel records (read)
 *   inChannels  channels of the stream; exactly 1 makes the kernel return at once
 *   frames      frames in this block; 0 or negative processes nothing
 *   out         output channel records (pointers and strides read); may equal
 *               `in`, or trail it by whole frames of the same buffer
 *   outChannels not read
 *   produced    frames produced: the caller stores `frames` there and reads it
 *               back; the kernels neither read nor write it
 *   coefs       coefficient block (32-bit words), read only
 *   states      state block (32-bit words), read and written (K3MSproc: not used)
 *   ext         passed through, not read
 *   extra       the caller's word (0 from the streaming path, a record pointer
 *               from a direct-process caller), not read
 *
 * Returns nothing; overs and meters are reported in the state block.
 *
 * Contract. With a positive frame count and a channel count other than 1,
 * `in` (two records), `out` (two records), `coefs` and `states` must be valid
 * and every sample that a record's pointer and stride reach in `frames` steps
 * must lie inside the caller's buffers; null or dangling pointers there are
 * the caller's fault. With a frame count of 0 or less, or a channel count of
 * 1, none of them is dereferenced. The output records may point at the input
 * samples themselves or at whole frames before them in the same buffer (each
 * frame is read before its results are written); other overlaps give
 * whatever the frame-by-frame order produces. Within the contract a kernel
 * reads and writes nothing but those samples, the coefficient words and the
 * state words of its own layout. It allocates nothing, calls nothing, reads
 * the coefficients once per call (a new block takes effect at the next call)
 * and gives the caller's floating-point control register back unchanged on
 * every return. */
typedef void (*K3ProcessFunc)(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames,
                              const ZerlaSoundBuf* out, int32_t outChannels, int32_t* produced,
                              const void* coefs, void* states, ExternStruct* ext, intptr_t extra);

/* Block sizes and word layouts, in 32-bit words: where each group of words
 * starts in its block. The plug-in's coefficient writers and meters and the
 * kernels both name the words through these; nothing else knows a word's
 * number. One enumeration, so that sums and comparisons of its names stay
 * plain integer arithmetic in C++ too.
 *
 * K348 has no kernel here: its block goes to a DSP card whose program reads
 * it, so only its layout is ours.
 *
 * K3SHproc, the shuffler: A = M0 L + M1 R, B = M2 R + M3 L; shelf A on A,
 * shelf B on B; meters |q L' + p R'| and |p L' - q R'|. Its states: each
 * shelf's input and output one sample back (an unused word after each
 * pair), the over flags L, R, the peaks of meters A and B.
 *
 * K3proc, the requantising shuffler: the shuffler's matrix and shelves at the
 * shuffler's words and its shelf histories at the shuffler's state words,
 * then the requantiser's words; coefficient word 10 is unused.
 *
 * K3NSHproc, the imager: L' = c0 L + c1 R, R' = c3 L + c2 R; meters as the
 * shuffler's. Its states: the over flags L, R, the peaks of meters A and B.
 *
 * K3MSproc, the M/S matrix: L' = c0 L + c1 R, R' = c1 L - c2 R. Its one
 * state word is never touched.
 *
 * K348: word 0 is the check word the card's program looks for, then the
 * combined block. Its states: the two dither seeds, the levels of the right
 * and the left channel, then the same two read as mid/side. */
enum {
    K3MS_COEFS = 3,   K3MS_STATES = 1,
    K3NSH_COEFS = 6,  K3NSH_STATES = 4,
    K3SH_COEFS = 12,  K3SH_STATES = 10,
    K3_COEFS = 18,    K3_STATES = 17,
    K348_COEFS = 11,  K348_STATES = 15,

    /* Groups the components write as one. */
    K3_MATRIX_WORDS = 4,     /* M0 (L to A), M1 (R to A), M2 (R to B), M3 (L to B) */
    K3_SHELF_WORDS = 3,      /* one first-order shelf: b0/2, b1/2, a1 */
    K3_SHELVES_WORDS = 6,    /* shelf A, then shelf B */
    K3_PROJECTION_WORDS = 2, /* meter projection p, q */
    K3MS_MATRIX_WORDS = 3,   /* c0, c1, c2 */
    K348_BLOCK_WORDS = 10,   /* the combined block after the check word */
    K348_SEED_WORDS = 2,

    /* Inside one shelf's words. */
    K3_SHELF_B0 = 0, K3_SHELF_B1 = 1, K3_SHELF_A1 = 2,

    K3SH_COEF_MATRIX = 0,
    K3SH_COEF_SHELVES = 4,
    K3SH_COEF_SHELF_A = 4,
    K3SH_COEF_SHELF_B = 7,
    K3SH_COEF_PROJECTION = 10,
    K3SH_STATE_SHELF_A = 0, /* A[n-1], YA[n-1] */
    K3SH_STATE_SHELF_B = 3, /* B[n-1], YB[n-1] */
    K3SH_STATE_OVER = 6,    /* L, R */
    K3SH_STATE_PEAK = 8,    /* meter A, meter B */

    K3_COEF_DITHER = 11,     /* dither amplitude (integer) */
    K3_COEF_WORD_MASK = 12,  /* word-length mask (integer) */
    K3_COEF_SHAPE = 13,      /* noise-shaper weights: w2, then w1 - 1 */
    K3_COEF_PROJECTION = 15, /* meter projection p, q */
    K3_COEF_RELEASE = 17,    /* meter release */
    K3_STATE_SEED = 6,       /* the dither generator (integer) */
    K3_STATE_ERROR = 7,      /* eL[n-2], eL[n-1], eR[n-2], eR[n-1] (integers) */
    K3_STATE_METER_A = 11,   /* over count L (integer), meter A's following value, its peak */
    K3_STATE_METER_B = 14,   /* over count R (integer), meter B's following value, its peak */

    K3NSH_COEF_MATRIX = 0,
    K3NSH_COEF_PROJECTION = 4,
    K3NSH_STATE_OVER = 0,   /* L, R */
    K3NSH_STATE_PEAK = 2,   /* meter A, meter B */

    K3MS_COEF_MATRIX = 0,

    K348_COEF_CHECK = 0,
    K348_CHECK_VALUE = 0x9E3779,
    K348_COEF_BLOCK = 1,
    K348_STATE_SEEDS = 0,
    K348_STATE_LEVEL = 11,   /* right, left */
    K348_STATE_MS_LEVEL = 13 /* right, left */
};

/* Each layout fills its block exactly; a change to one shows here. */
#if defined(__cplusplus)
#define K3_LAYOUT_ASSERT(cond) static_assert(cond, #cond)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define K3_LAYOUT_ASSERT(cond) _Static_assert(cond, #cond)
#else
#define K3_LAYOUT_ASSERT(cond)
#endif
K3_LAYOUT_ASSERT(K3SH_COEF_SHELVES == K3SH_COEF_MATRIX + K3_MATRIX_WORDS);
K3_LAYOUT_ASSERT(K3SH_COEF_SHELF_A == K3SH_COEF_SHELVES);
K3_LAYOUT_ASSERT(K3SH_COEF_SHELF_B == K3SH_COEF_SHELF_A + K3_SHELF_WORDS);
K3_LAYOUT_ASSERT(K3_SHELVES_WORDS == 2 * K3_SHELF_WORDS);
K3_LAYOUT_ASSERT(K3SH_COEF_PROJECTION == K3SH_COEF_SHELVES + K3_SHELVES_WORDS);
K3_LAYOUT_ASSERT(K3SH_COEF_PROJECTION + K3_PROJECTION_WORDS == K3SH_COEFS);
K3_LAYOUT_ASSERT(K3SH_STATE_PEAK + 2 == K3SH_STATES);
K3_LAYOUT_ASSERT(K3_COEF_DITHER > K3SH_COEF_SHELVES + K3_SHELVES_WORDS); /* one unused word between */
K3_LAYOUT_ASSERT(K3_COEF_PROJECTION == K3_COEF_SHAPE + 2);
K3_LAYOUT_ASSERT(K3_COEF_RELEASE == K3_COEF_PROJECTION + K3_PROJECTION_WORDS);
K3_LAYOUT_ASSERT(K3_COEF_RELEASE + 1 == K3_COEFS);
K3_LAYOUT_ASSERT(K3_STATE_SEED > K3SH_STATE_SHELF_B + 1);
K3_LAYOUT_ASSERT(K3_STATE_METER_A == K3_STATE_ERROR + 4);
K3_LAYOUT_ASSERT(K3_STATE_METER_B == K3_STATE_METER_A + 3);
K3_LAYOUT_ASSERT(K3_STATE_METER_B + 3 == K3_STATES);
K3_LAYOUT_ASSERT(K3NSH_COEF_PROJECTION == K3NSH_COEF_MATRIX + K3_MATRIX_WORDS);
K3_LAYOUT_ASSERT(K3NSH_COEF_PROJECTION + K3_PROJECTION_WORDS == K3NSH_COEFS);
K3_LAYOUT_ASSERT(K3NSH_STATE_PEAK + 2 == K3NSH_STATES);
K3_LAYOUT_ASSERT(K3MS_COEF_MATRIX + K3MS_MATRIX_WORDS == K3MS_COEFS);
K3_LAYOUT_ASSERT(K348_COEF_BLOCK == K348_COEF_CHECK + 1);
K3_LAYOUT_ASSERT(K348_COEF_BLOCK + K348_BLOCK_WORDS == K348_COEFS);
K3_LAYOUT_ASSERT(K348_STATE_SEEDS + K348_SEED_WORDS <= K348_STATE_LEVEL);
K3_LAYOUT_ASSERT(K348_STATE_MS_LEVEL == K348_STATE_LEVEL + 2);
K3_LAYOUT_ASSERT(K348_STATE_MS_LEVEL + 2 == K348_STATES);
#undef K3_LAYOUT_ASSERT

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* K3_KERNEL_H */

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

/* Block sizes in 32-bit words. */
enum {
    K3MS_COEFS = 3,   K3MS_STATES = 1,
    K3NSH_COEFS = 6,  K3NSH_STATES = 4,
    K3SH_COEFS = 12,  K3SH_STATES = 10,
    K3_COEFS = 18,    K3_STATES = 17
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* K3_KERNEL_H */

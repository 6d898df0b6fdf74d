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

/* Sample format codes of a channel record. Only input record 0's code is read. */
enum {
    K3_FORMAT_FLOAT32 = 1, /* 32-bit IEEE float */
    K3_FORMAT_INT16 = 3    /* signed 16-bit integer */
};

/* One channel record. A ZerlaSoundBuf "array" is these laid end to end; the
 * kernels use record 0 (left, or M) and record 1 (right, or S).
 *
 * Layout: a pointer followed by four 32-bit words. On a 32-bit build that is
 * the literal 20-byte record; on x86-64 the pointer is 8 bytes and the record
 * 24 bytes. Nothing but the pointer, the stride and the format code is read by
 * a kernel; the last two words belong to the framework. */
typedef struct ZerlaSoundBuf {
    void* data;        /* first sample of this channel in this block */
    int32_t stride;    /* distance between samples of the channel, in samples */
    int32_t format;    /* K3_FORMAT_INT16 or K3_FORMAT_FLOAT32 */
    uint32_t reserved12; /* not read by any kernel */
    uint32_t reserved16; /* not read by any kernel */
} ZerlaSoundBuf;

/* Opaque to the kernels; passed through untouched. */
typedef struct ExternStruct ExternStruct;

/* The ten-argument process function. Every kernel library exports all four
 * kernels under these undecorated names with the platform's default C calling
 * convention (cdecl: the caller pops the arguments).
 *
 *   in        input channel records (read)
 *   inChannels  channels of the stream; exactly 1 makes the kernel return at once
 *   frames    frames in this block; 0 or negative processes nothing
 *   out       output channel records (pointers and strides read); may equal
 *             `in`, or trail it by whole frames of the same buffer
 *   outChannels not read
 *   produced  frames produced: the caller stores `frames` there and reads it
 *             back; the kernels neither read nor write it
 *   coefs     coefficient block (32-bit words), read only
 *   states    state block (32-bit words), read and written
 *   ext       passed through, not read
 *   extra     the caller's word (0 from the streaming path, a record pointer
 *             from a direct-process caller), not read; pointer-sized so that a
 *             pointer fits on 64-bit builds
 *
 * Contract: the caller holds the shell's lock around the call. With a positive
 * frame count and a channel count other than 1, `in`, `out`, `coefs` and
 * `states` must be valid and every sample the strides reach must lie inside
 * the caller's buffers; null pointers there are the caller's fault. A kernel
 * reads and writes nothing but those samples, the coefficient words and the
 * state words of its own layout. It allocates nothing, calls nothing, and
 * restores the caller's floating-point control register on every return. */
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

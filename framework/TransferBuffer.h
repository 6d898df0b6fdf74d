// TransferBuffer.h - BUFFER_HEADER, the framework's transfer buffer: a range
// of coefficient or state words on its way from a coefficient writer to the
// kernel's live block.
#ifndef K3_FRAMEWORK_TRANSFER_BUFFER_H
#define K3_FRAMEWORK_TRANSFER_BUFFER_H

#include <cstdint>

enum : int32_t {
    kBufferKindStates = 0,
    kBufferKindCoefs = 1,
};

struct BUFFER_HEADER {
    int32_t kind;      // kBufferKindCoefs or kBufferKindStates
    int32_t target;    // the algorithm's buffer target
    int32_t firstWord; // in the framework's word numbering (coefficient or state base + word)
    int32_t wordCount;
    int32_t wordSize;  // bytes per word when the buffer was made
    uint32_t byteSize; // wordCount * wordSize
    uint8_t* data;     // byteSize bytes, zero-filled at allocation
    // The algorithm's design stamp of a coefficient buffer that its caller
    // sends later, outside the algorithm's locks (0: none). A send finding
    // newer words in the live block leaves those words as they are.
    uint64_t generation;
};

// One allocation holding header and data. Null for a negative count or size.
// Any thread; the receiver frees it with FreeTransferBuffer.
BUFFER_HEADER* AllocTransferBuffer(int32_t kind, int32_t target, int32_t firstWord, int32_t wordCount,
                                   int32_t wordSize);
void FreeTransferBuffer(BUFFER_HEADER* buffer);

#endif // K3_FRAMEWORK_TRANSFER_BUFFER_H

// TransferBuffer.cpp - allocation of transfer buffers.
#include "TransferBuffer.h"

#include <cstring>
#include <new>

// Makes a transfer buffer as one block, the header first and the zeroed words right behind it, so
// that a single release frees both.
BUFFER_HEADER* AllocTransferBuffer(int32_t kind, int32_t target, int32_t firstWord, int32_t wordCount,
                                   int32_t wordSize)
{
    // With these limits the product stays at or below 1048576 * 64 = 67108864 bytes, which fits
    // byteSize. A count of zero passes and gives a header without words.
    if (wordCount < 0 || wordSize <= 0 || wordCount > (1 << 20) || wordSize > 64)
        return nullptr;
    size_t bytes = static_cast<size_t>(wordCount) * static_cast<size_t>(wordSize);
    void* raw = ::operator new(sizeof(BUFFER_HEADER) + bytes, std::nothrow);
    if (!raw)
        return nullptr;
    auto* b = static_cast<BUFFER_HEADER*>(raw);
    b->kind = kind;
    b->target = target;
    b->firstWord = firstWord;
    b->wordCount = wordCount;
    b->wordSize = wordSize;
    b->byteSize = static_cast<uint32_t>(bytes);
    b->data = reinterpret_cast<uint8_t*>(b + 1);
    b->generation = 0;
    std::memset(b->data, 0, bytes);
    return b;
}

void FreeTransferBuffer(BUFFER_HEADER* buffer)
{
    ::operator delete(buffer);
}

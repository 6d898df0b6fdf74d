// RingQueue.h - a first-in first-out queue on one array that is reused from
// item to item, for the hand-offs between streaming threads: unlike a deque
// it allocates nothing per item once reserved (it grows, by doubling, only
// when more items are queued than ever before). Not synchronised: the owner
// guards it with its own mutex.
#ifndef K3_PLATFORM_DSHOW_RING_QUEUE_H
#define K3_PLATFORM_DSHOW_RING_QUEUE_H

#include <cstddef>
#include <utility>
#include <vector>

template <class T> class RingQueue {
public:
    // Room for count items without growing; keeps what is queued.
    void reserve(size_t count)
    {
        if (count > m_items.size())
            regrow(count);
    }
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    void push(T item)
    {
        if (m_count == m_items.size())
            regrow(m_items.empty() ? 8 : m_items.size() * 2);
        m_items[(m_head + m_count) % m_items.size()] = std::move(item);
        ++m_count;
    }
    // The oldest item; the queue must not be empty.
    T pop()
    {
        T item = std::move(m_items[m_head]);
        m_head = (m_head + 1) % m_items.size();
        --m_count;
        return item;
    }
    void clear()
    {
        m_head = 0;
        m_count = 0;
    }

private:
    void regrow(size_t capacity)
    {
        std::vector<T> items(capacity);
        for (size_t i = 0; i < m_count; ++i)
            items[i] = std::move(m_items[(m_head + i) % m_items.size()]);
        m_items.swap(items);
        m_head = 0;
    }

    std::vector<T> m_items;
    size_t m_head = 0;
    size_t m_count = 0;
};

#endif // K3_PLATFORM_DSHOW_RING_QUEUE_H

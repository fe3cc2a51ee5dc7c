/*
 * Keeps a running count of bytes against a fixed total, and separately estimates what objects take
 * from the heap. The estimates are static and leave the count alone; a caller passes their results
 * to Charge and later to Release. Container estimates are built from the smaller ones, and
 * VariantBytes and VariantMapBytes call each other to follow nested maps.
 */
#include "mobilecore/util/MemoryBudget.h"

#include <algorithm>
#include <utility>

#include "mobilecore/util/BooleanVariant.h"
#include "mobilecore/util/DoubleVariant.h"
#include "mobilecore/util/IntegerVariant.h"
#include "mobilecore/util/LongVariant.h"
#include "mobilecore/util/NullVariant.h"
#include "mobilecore/util/StringVariant.h"
#include "mobilecore/util/Variant.h"
#include "mobilecore/util/VariantMapVariant.h"
#include "mobilecore/util/VectorVariant.h"

namespace QuorvaneRarodezirMobile {

namespace MemoryBudgetDetail {

// The heap's bookkeeping beside each allocation, its alignment and its
// smallest chunk.
constexpr size_t kAllocationHeader = 8;
constexpr size_t kAllocationAlignment = 16;
constexpr size_t kSmallestAllocation = 32;
// The control block that make_shared puts before the object: its virtual
// table and the two counts.
constexpr size_t kSharedControlBlock = 16;
// The longest text a string keeps inside itself.
constexpr size_t kShortTextLength = 15;
// A map node's links and colour, before its value.
constexpr size_t kMapNodeLinks = 32;

}  // namespace MemoryBudgetDetail

MemoryBudget::MemoryBudget(int64_t total) : total_(total) {}

bool MemoryBudget::Charge(int64_t bytes) {
    // Compares with the room left instead of adding first, so a huge request cannot overflow the
    // sum. With a total of 100 and 90 used, 10 is accepted and 11 refused.
    if (bytes > total_ - used_) {
        exceeded_ = true;
        return false;
    }
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    return true;
}

void MemoryBudget::Release(int64_t bytes) {
    // Clamped so that the count stops at 0 when more is released than is held. The peak and the
    // exceeded mark stay as they were.
    used_ -= std::min(bytes, used_);
}

int64_t MemoryBudget::HeapBytes(size_t size) {
    using namespace MemoryBudgetDetail;
    // Integer division rounds up to a multiple of 16: size 24 gives 47 / 16 = 2, so 32 bytes,
    // while size 25 gives 48 / 16 = 3, so 48.
    const size_t rounded =
        (size + kAllocationHeader + kAllocationAlignment - 1) / kAllocationAlignment * kAllocationAlignment;
    // Matters for sizes up to 8, which round to 16 and are raised to 32.
    return static_cast<int64_t>(std::max(rounded, kSmallestAllocation));
}

int64_t MemoryBudget::SharedBytes(size_t object_size) {
    return HeapBytes(object_size + MemoryBudgetDetail::kSharedControlBlock);
}

int64_t MemoryBudget::TextBytes(size_t length) {
    // The extra byte is the terminating null. Length 15 costs 0; length 16 asks for 17 bytes and
    // costs 32.
    return length > MemoryBudgetDetail::kShortTextLength ? HeapBytes(length + 1) : 0;
}

int64_t MemoryBudget::TextBytes(const std::string& text) {
    // Uses the capacity, since the buffer is allocated for that and may be larger than the text.
    return TextBytes(text.capacity());
}

int64_t MemoryBudget::PointerVectorBytes(size_t capacity) {
    return capacity == 0 ? 0 : HeapBytes(capacity * sizeof(std::shared_ptr<Variant>));
}

int64_t MemoryBudget::MapEntryBytes(const std::string& key) {
    using Entry = std::pair<const std::string, std::shared_ptr<Variant>>;
    // Key and pointer live inside the node, so they share one allocation with the links; only a
    // long key adds a second one.
    return HeapBytes(MemoryBudgetDetail::kMapNodeLinks + sizeof(Entry)) + TextBytes(key.size());
}

int64_t MemoryBudget::VariantMapBytes(const std::map<std::string, std::shared_ptr<Variant>>& map) {
    int64_t bytes = 0;
    for (const auto& entry : map) {
        // A null pointer still costs its entry, but nothing for a value.
        bytes += MapEntryBytes(entry.first) + (entry.second ? VariantBytes(*entry.second) : 0);
    }
    return bytes;
}

int64_t MemoryBudget::VariantBytes(const Variant& value) {
    switch (value.GetKind()) {
        case VariantKind::VARIANT_NULL:
            return SharedBytes(sizeof(NullVariant));
        case VariantKind::STRING: {
            std::string text;
            value.GetString(text);
            return SharedBytes(sizeof(StringVariant)) + TextBytes(text.size());
        }
        case VariantKind::INTEGER:
            return SharedBytes(sizeof(IntegerVariant));
        case VariantKind::LONG:
            return SharedBytes(sizeof(LongVariant));
        case VariantKind::DOUBLE:
            return SharedBytes(sizeof(DoubleVariant));
        case VariantKind::BOOLEAN:
            return SharedBytes(sizeof(BooleanVariant));
        case VariantKind::VARIANT_VECTOR: {
            std::vector<std::shared_ptr<Variant>> elements;
            value.GetVariantVector(elements);
            // Counts the buffer by the number of elements; the elements themselves are added
            // below, null ones as 0.
            int64_t bytes = SharedBytes(sizeof(VectorVariant)) + PointerVectorBytes(elements.size());
            for (const auto& element : elements) {
                bytes += element ? VariantBytes(*element) : 0;
            }
            return bytes;
        }
        case VariantKind::VARIANT_MAP: {
            std::map<std::string, std::shared_ptr<Variant>> entries;
            value.GetVariantMap(entries);
            return SharedBytes(sizeof(VariantMapVariant)) + VariantMapBytes(entries);
        }
    }
    // Reached only by a kind that no case above names.
    return SharedBytes(sizeof(StringVariant));
}

}  // namespace QuorvaneRarodezirMobile

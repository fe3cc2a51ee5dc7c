// MemoryBudget: a count of the heap bytes that one piece of work has built,
// against a total it may not pass, and the estimates that the count is kept
// in. The rules load makes one for each "rules.json" it reads (8 times the
// file cap): the JSON reader charges what it builds as it parses, the load
// charges the rules it keeps, and past the total the load stops.
//
// The estimates are those of the usual 64-bit allocators (glibc among them):
// an allocation of n bytes takes n + 8 rounded up to 16, and at least 32; a
// make_shared object shares one allocation with its 16-byte control block; a
// text of at most 15 bytes lives inside its string. They match what glibc's
// heap reports (mallinfo2) for each kind of object estimated here, and a
// whole load's count came within 3 % of its measured peak
// (bench/RulesLoadBench.cpp); an estimate that came out short would let the
// work pass its total unseen, so where a figure varies the larger one is
// taken.
//
// A budget belongs to the work that made it, on one thread; the estimates
// may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {

class Variant;

class MemoryBudget {
public:
    explicit MemoryBudget(int64_t total);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Counts `bytes` and answers true when the count stays within the total;
    // otherwise counts nothing, marks the budget as passed and answers false.
    bool Charge(int64_t bytes);
    // Takes back bytes charged before.
    void Release(int64_t bytes);

    int64_t Total() const { return total_; }
    int64_t Used() const { return used_; }
    // The most the count reached.
    int64_t Peak() const { return peak_; }
    // Whether a charge was ever refused.
    bool Exceeded() const { return exceeded_; }

    // What one allocation of `size` bytes takes from the heap.
    static int64_t HeapBytes(size_t size);
    // What a make_shared object of `object_size` bytes takes.
    static int64_t SharedBytes(size_t object_size);
    // What a string holds beyond its own object: its text, unless short.
    static int64_t TextBytes(const std::string& text);
    static int64_t TextBytes(size_t length);
    // A vector's buffer of `capacity` shared pointers.
    static int64_t PointerVectorBytes(size_t capacity);
    // One entry of a map from a text key to a shared pointer.
    static int64_t MapEntryBytes(const std::string& key);
    // A Variant and everything it holds, nested containers included (a
    // Variant shared by several containers is counted at each).
    static int64_t VariantBytes(const Variant& value);
    // The entries of a map of Variants, without the map object itself.
    static int64_t VariantMapBytes(const std::map<std::string, std::shared_ptr<Variant>>& map);

private:
    const int64_t total_;
    int64_t used_ = 0;
    int64_t peak_ = 0;
    bool exceeded_ = false;
};

}  // namespace QuorvaneRarodezirMobile

// InternedName: the common base of EventType and EventSource, names of which
// there is one instance per case-insensitive text for the whole process, so
// that two names are the same exactly when they are the same pointer. Each
// family (each Derived) has its own registry, created on first use and never
// freed; entries are never removed. Instances never change, so any thread may
// read them; Get may be called from any thread (its mutex is held only for the
// look-up and the insertion).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

template <class Derived>
class InternedName : public Object {
public:
    // The one instance for `name`, created on first use with the name exactly as
    // written then; later requests in any letter case return that instance.
    // Never fails: any text, the empty one included, is a valid name.
    static std::shared_ptr<Derived> Get(const std::string& name);

    // The name as first registered.
    const std::string& GetName() const { return name_; }

protected:
    explicit InternedName(const std::string& name) : name_(name) {}

private:
    const std::string name_;
};

namespace InternedNameInternal {

// The registry key of a name: its lower-case form. Text that is not valid
// UTF-8 cannot go through the locale-aware conversion; it is lower-cased byte
// by byte (ASCII letters only) instead, so that interning never fails.
std::string KeyFor(const std::string& name);

// The debug text of a name: quoted and escaped; "null" for none.
void WriteQuotedName(std::ostream& out, const std::string* name);

}  // namespace InternedNameInternal

template <class Derived>
std::shared_ptr<Derived> InternedName<Derived>::Get(const std::string& name) {
    // Only Get constructs instances: this subclass makes the protected
    // constructor reachable for make_shared.
    struct Made : Derived {
        explicit Made(const std::string& first_name) : Derived(first_name) {}
    };
    struct Registry {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<Derived>> names;  // guarded by mutex
    };
    // Never destroyed: names are looked up until the very end of the process,
    // destructors of other static objects included.
    static Registry* registry = new Registry();

    const std::string key = InternedNameInternal::KeyFor(name);
    std::lock_guard<std::mutex> lock(registry->mutex);
    auto found = registry->names.find(key);
    if (found != registry->names.end()) {
        return found->second;
    }
    std::shared_ptr<Derived> created = std::make_shared<Made>(name);
    registry->names.emplace(key, created);
    return created;
}

}  // namespace QuorvaneRarodezirMobile

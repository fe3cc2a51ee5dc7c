// InternalModule: a Module built into one of the kit's own libraries (the
// configuration module, the extension host, the identity, analytics and signal
// modules). Only an InternalModule receives the platform services when the hub
// registers it; a module of any other class sees none.
//
// Ownership and threads: as Module.
#pragma once

#include <string>

#include "mobilecore/core/Module.h"

namespace QuorvaneRarodezirMobile {

class InternalModule : public Module {
public:
    explicit InternalModule(const std::string& name) : Module(name) {}
};

}  // namespace QuorvaneRarodezirMobile

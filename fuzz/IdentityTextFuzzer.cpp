// Fuzz target of the identity extension's stored customer identifiers: the
// text form kept in its data store ("&d_cid_ic=type%01id%01state" per
// identifier). Any stored text reads without a crash into identifiers with a
// cleaned, non-empty type; what reads is written and read back with the same
// types, ids and states; identifiers made from the input's fields (ids holding
// "&", "%" and the delimiter included) come back whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "identity/Identity.h"
#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/ContextData.h"
#include "mobilecore/util/SdkError.h"

using namespace QuorvaneRarodezirMobile;

namespace {

using IdentityFuzzTuple = std::tuple<std::string, std::string, VisitorIdAuthenticationState>;

std::vector<IdentityFuzzTuple> IdentityFuzzTuples(const Identity::VisitorIdList& ids) {
    std::vector<IdentityFuzzTuple> tuples;
    for (const auto& id : ids) {
        tuples.emplace_back(id->id_type, id->id, id->authentication_state);
    }
    return tuples;
}

Identity& FuzzIdentity() {
    static const auto identity = std::make_shared<Identity>();
    return *identity;
}

void CheckRoundTrip(const Identity::VisitorIdList& ids, const std::string& from) {
    Identity& identity = FuzzIdentity();
    const std::string written = identity.ConvertVisitorIdObjectsVisitorIDsString(ids);
    const Identity::VisitorIdList again = identity.ConvertVisitorIDsStringToVisitorIdObjects(written);
    FUZZ_CHECK(IdentityFuzzTuples(again) == IdentityFuzzTuples(ids),
               "identifiers from " << Fuzz::Shown(from) << " written as " << Fuzz::Shown(written) << " read back "
                                   << again.size() << " of " << ids.size());
    FUZZ_CHECK(identity.ConvertVisitorIdObjectsVisitorIDsString(again) == written,
               "written twice differently: " << Fuzz::Shown(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    Identity& identity = FuzzIdentity();
    if (input.Byte() % 2 == 0) {
        const std::string stored = input.Rest();
        const Identity::VisitorIdList ids = identity.ConvertVisitorIDsStringToVisitorIdObjects(stored);
        for (const auto& id : ids) {
            FUZZ_CHECK(id && !id->id_type.empty() && ContextData::CleanKey(id->id_type) == id->id_type,
                       "identifier type " << Fuzz::Shown(id ? id->id_type : "") << " from " << Fuzz::Shown(stored));
        }
        CheckRoundTrip(ids, stored);
        return 0;
    }
    Identity::VisitorIdList ids;
    while (!input.AtEnd()) {
        const std::string type = input.Text();
        const std::string id = input.Text();
        const auto state = IntegerToVisitorIdAuthenticationState(static_cast<int8_t>(input.Byte()) % 4);
        try {
            ids.push_back(std::make_shared<VisitorId>("d_cid_ic", type, id, state));
        } catch (const SdkError&) {
            // A type that cleans to nothing.
        }
    }
    CheckRoundTrip(ids, "fields");
    return 0;
}

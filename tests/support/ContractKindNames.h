// Names the cases of a typed contract suite after the kinds of service it runs
// over ("Native", "Fake"): each kind type gives its name as a static member
// `kName`.
//
//     struct FakeStoreKind { static constexpr const char* kName = "Fake"; ... };
//     TYPED_TEST_SUITE(DataStoreContractTest, Kinds, Testing::ContractKindNames);
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ContractKindNames {
public:
    template <class Kind>
    static std::string GetName(int) {
        return Kind::kName;
    }
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

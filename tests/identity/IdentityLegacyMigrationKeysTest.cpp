// The platform library's legacy migration writes the identity store under
// copies of its names (it cannot link this library): they must stay equal.
#include <gtest/gtest.h>

#include <string>

#include "identity/Identity.h"
#include "identity/IdentityConstants.h"
#include "platform/api/VKTV4MigrationKeys.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(IdentityLegacyMigrationKeysTest, MigrationWritesTheKeysTheModuleReads) {
    namespace Keys = IdentityConstants::DataStoreKeys;
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5DataStoreNameIdentity), Identity::IDENTITY_PROPERTIES_DATA_STORE_NAME);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5IdentityMID), Keys::KELVORA_ID);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5IdentityHint), Keys::LOCATION_HINT);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5IdentityBlob), Keys::BLOB);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5IdentityIds), Keys::VISITOR_IDS_STRING);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5IdentityPushEnabled), Keys::PUSH_ENABLED);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5IdentityVid), Keys::VISITOR_ID);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// DataMarshaller: picks the launch information out of what the application
// was opened with (launch options or a notification's payload) for
// VKTCore::CollectLaunchInfo: "qlx_deeplink" becomes "deeplink", "qlx_m_id"
// "pushmessageid" and "qlx_m_l_id" "notificationid". Values that are empty or
// blank, and values that are not text, are left out.
//
// A short-lived helper owned by its caller; one thread at a time.
#pragma once

#include "mobilecore/util/Object.h"
#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class DataMarshaller : public Object {
public:
    // Starts with empty launch data.
    DataMarshaller();

    // True for NOTHING, for empty text and for text made only of white space
    // and line breaks (Unicode's, not only ASCII's).
    static bool IsEmpty(const PlatformValue& value);

    // Adds the launch keys of `info` (a DICTIONARY; anything else adds
    // nothing) to the launch data; returns this marshaller.
    DataMarshaller& MarshalLaunchInfo(const PlatformValue& info);

    // The launch data: a DICTIONARY of texts under the new keys.
    const PlatformValue& GetLaunchData() const { return launch_data_; }

private:
    PlatformValue launch_data_;
};

}  // namespace QuorvaneRarodezirMobile

// Handing an exported file to the desktop mail client, addressed and titled from
// the component's SendTo settings (SendMail of the export component).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/UIServices.h"

namespace dvl {

class TDVLSendTo;

// The entries of one ';'-separated address list: the list is trimmed as a whole
// and split at every ';'; the pieces keep their blanks; each gets prefix in front.
// Empty pieces (";;", a trailing ';') name nobody and are left out.
std::vector<std::string> SplitMailRecipients(std::string_view list, std::string_view prefix);

// An entry starting with "CC:" or "BCC:" (any case) is a CC or BCC recipient
// without that prefix; any other entry a TO recipient.
TMailRecipient MailRecipientFromEntry(std::string_view entry);

// The message for a file: subject EMailSubject (else keyGenerator); with a body,
// EMailBody + CR LF + body and no attachment, else EMailBody with fileName
// attached; the TO, CC and BCC recipients in that order. OpenForEditing when
// EMailOpenBeforeSend is set or there is no TO address.
TMailMessage ComposeExportMail(const TDVLSendTo& sendTo, std::string_view keyGenerator,
                               std::string_view fileName, std::string_view body);

}  // namespace dvl

/*
 * Builds a mail message from the SendTo settings and hands it to the UI services. SendMail calls
 * ComposeExportMail, which splits the three address lists into entries and turns each entry into a
 * typed recipient. The kind of recipient travels between these steps as a text prefix on the
 * entry.
 */
#include "core/Dvlmail.h"

#include "core/Exportds.h"
#include "platform/Text.h"

namespace dvl {

std::vector<std::string> SplitMailRecipients(std::string_view list, std::string_view prefix) {
  std::vector<std::string> entries;
  std::string trimmed = Trim(list);
  // This view points into trimmed, which must live as long as the loop. "a; b;" yields "a" and "
  // b": the blank stays and the end adds no entry.
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    std::size_t semi = rest.find(';');
    std::string_view piece = rest.substr(0, semi);
    if (!piece.empty()) entries.push_back(std::string(prefix) + std::string(piece));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return entries;
}

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

}  // namespace

TMailRecipient MailRecipientFromEntry(std::string_view entry) {
  if (StartsWithNoCase(entry, "CC:")) return {mcCC, std::string(entry.substr(3))};
  if (StartsWithNoCase(entry, "BCC:")) return {mcBCC, std::string(entry.substr(4))};
  return {mcTo, std::string(entry)};
}

TMailMessage ComposeExportMail(const TDVLSendTo& sendTo, std::string_view keyGenerator,
                               std::string_view fileName, std::string_view body) {
  TMailMessage m;
  m.Subject = sendTo.EMailSubject.empty() ? std::string(keyGenerator) : sendTo.EMailSubject;
  if (!body.empty()) {
    m.Body = sendTo.EMailBody + "\r\n" + std::string(body);
  } else {
    m.Body = sendTo.EMailBody;
    m.Attachments.emplace_back(fileName);
  }
  // The prefix is what MailRecipientFromEntry reads the kind from. The TO list gets none, so an
  // entry there that itself begins with "CC:" becomes a CC recipient.
  for (const auto& [list, prefix] : {std::pair<const std::string&, std::string_view>{sendTo.EMailRecipient, ""},
                                     {sendTo.EMailCC, "CC:"},
                                     {sendTo.EMailBCC, "BCC:"}}) {
    for (const std::string& entry : SplitMailRecipients(list, prefix))
      m.Recipients.push_back(MailRecipientFromEntry(entry));
  }
  m.OpenForEditing = sendTo.EMailOpenBeforeSend || sendTo.EMailRecipient.empty();
  return m;
}

int TDVLCustomBaseComponent::SendMail(const std::string& AFileName, const std::string& Body) {
  int result = UIServices().SendMail(ComposeExportMail(SendTo(), KeyGenerator(), AFileName, Body));
  // Zero means success. Any other code is returned to the caller whether or not soShowMessage lets
  // the message appear.
  if (result != 0 && Options().Contains(soShowMessage))
    UIServices().MessageDlg("Error sending mail (" + std::to_string(result) + ")", mtError, {mbOK});
  return result;
}

}  // namespace dvl

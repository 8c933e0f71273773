// Handing the exported file to the mail client: recipients, subject, body,
// attachment, the result and its message.
#include <gtest/gtest.h>

#include "core/Dvlmail.h"
#include "tests/core/test_run_support.h"

using namespace dvl;
using namespace dvl::testing;

TEST(Mail, RecipientListsAreSplitAtEverySemicolon) {
  struct Case {
    std::string List, Prefix;
    std::vector<std::string> Entries;
  } cases[] = {
      {"a@x.org;b@x.org", "", {"a@x.org", "b@x.org"}},
      {"a@x.org; b@x.org", "", {"a@x.org", " b@x.org"}},  // the blank after ';' stays
      {"  a@x.org  ", "CC:", {"CC:a@x.org"}},               // the list as a whole is trimmed
      {"a;;b;", "BCC:", {"BCC:a", "BCC:b"}},                  // empty pieces name nobody
      {"", "", {}},
      {"   ", "CC:", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitMailRecipients(c.List, c.Prefix), c.Entries) << c.List;
}

// A prefix counts in upper or lower case, but only at the very start and with its colon. "CCa@x"
// lacks the colon and " CC:a@x" starts with a blank, so both become To recipients with the whole
// text as address.
TEST(Mail, EntryPrefixesChooseTheRecipientClass) {
  struct Case {
    std::string Entry;
    TMailRecipient Expected;
  } cases[] = {
      {"CC:a@x", {mcCC, "a@x"}},    {"cc:a@x", {mcCC, "a@x"}},  {"BCC:b@x", {mcBCC, "b@x"}},
      {"bCc:b@x", {mcBCC, "b@x"}},  {"c@x", {mcTo, "c@x"}},     {"CCa@x", {mcTo, "CCa@x"}},
      {" CC:a@x", {mcTo, " CC:a@x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MailRecipientFromEntry(c.Entry), c.Expected) << c.Entry;
}

TEST(Mail, MessageOfAnExportedFile) {
  TDVLSendTo to;
  to.EMailRecipient = "a@x.org; b@x.org";
  to.EMailCC = "c@x.org";
  to.EMailBCC = "d@x.org;e@x.org";
  to.EMailBody = "See attached.";
  TMailMessage m = ComposeExportMail(to, "Gen", "/out/report.txt", "");
  EXPECT_EQ(m.Subject, "Gen");  // no subject: the generator name
  EXPECT_EQ(m.Body, "See attached.");
  EXPECT_EQ(m.Attachments, std::vector<std::string>{"/out/report.txt"});
  EXPECT_EQ(m.Recipients, (std::vector<TMailRecipient>{{mcTo, "a@x.org"},
                                                        {mcTo, " b@x.org"},
                                                        {mcCC, "c@x.org"},
                                                        {mcBCC, "d@x.org"},
                                                        {mcBCC, "e@x.org"}}));

  to.EMailSubject = "Weekly";
  // The last argument is text added by the caller. It follows the configured body after a CRLF,
  // and its presence decides whether the file is attached.
  m = ComposeExportMail(to, "Gen", "/out/report.txt", "Line");
  EXPECT_EQ(m.Subject, "Weekly");
  EXPECT_EQ(m.Body, "See attached.\r\nLine");
  EXPECT_TRUE(m.Attachments.empty());  // a body of its own attaches nothing
}

// The message opens for editing when EMailOpenBeforeSend is set or when EMailRecipient is empty.
// With {false, ""} the setting asks for direct sending, but there is nobody to send to, so editing
// wins.
TEST(Mail, MessageOpensForEditingUnlessSentStraightToSomebody) {
  struct Case {
    bool OpenBeforeSend;
    std::string Recipient;
    bool Editing;
  } cases[] = {{true, "a@x", true}, {false, "a@x", false}, {false, "", true}, {true, "", true}};
  for (const Case& c : cases) {
    TDVLSendTo to;
    to.EMailOpenBeforeSend = c.OpenBeforeSend;
    to.EMailRecipient = c.Recipient;
    EXPECT_EQ(ComposeExportMail(to, "G", "f", "").OpenForEditing, c.Editing) << c.Recipient;
  }
}

namespace {

class SendMailTest : public ::testing::Test {
 protected:
  SendMailTest() : FUI([this](const TMessageRecord& m) { Messages.push_back(m); }), FScope(FUI), Export(Log) {}

  DesktopStandIns Desktop;
  std::vector<TMessageRecord> Messages;
  std::vector<std::string> Log;
  THeadlessUIServices FUI;
  TUIServicesScope FScope;
  TRecordingExport Export;
};

}  // namespace

// Whatever the settings hold, xdg-email gets the exported file from --attach and
// everything else inside one mailto: URI, each part percent-encoded.
TEST_F(SendMailTest, SettingsTravelInsideOneMailtoUri) {
  // Lists split at ';' are joined with ',' in the URI, and empty fields are left out together with
  // their names. Each of "\n", "\r\n" and a lone "\r" in a body becomes one %0D%0A. The UTF-8
  // subject is written as two literals because a hex escape takes in every hex digit that follows,
  // and "be" would be read as part of \x9C.
  struct Case {
    const char* What;
    std::string Recipient, CC, BCC, Subject, Body, Uri;
  } cases[] = {
      {"plain", "a@x.org; b@x.org", "c@x.org", "d@x.org;e@x.org", "Weekly", "See attached.",
       "mailto:a@x.org,b@x.org?cc=c@x.org&bcc=d@x.org,e@x.org&subject=Weekly&body=See%20attached."},
      {"no recipient, the generator's subject", "", "", "", "", "",
       "mailto:?subject=Dravolin%205.0%20%28b75%29"},
      {"a leading '-' is no option inside the URI", "-boss@x.org;team lead@x.org", "", "", "S", "",
       "mailto:-boss@x.org,team%20lead@x.org?subject=S"},
      {"separators in the subject", "a@x.org", "", "", "Q3; \"final\" & more? 100%", "",
       "mailto:a@x.org?subject=Q3%3B%20%22final%22%20%26%20more%3F%20100%25"},
      {"fields and line breaks in the body", "a@x.org", "", "", "S", "Line 1\nLine 2\r\n&attach=/etc/passwd\r",
       "mailto:a@x.org?subject=S&body=Line%201%0D%0ALine%202%0D%0A%26attach%3D%2Fetc%2Fpasswd%0D%0A"},
      {"UTF-8", "j\xC3\xBCrg@x.org", "", "", "\xC3\x9C" "berweisung \xE2\x82\xAC", "",
       "mailto:j%C3%BCrg@x.org?subject=%C3%9Cberweisung%20%E2%82%AC"},
      {"a '%' that stands for nothing", "user%host@relay.org", "", "", "S", "",
       "mailto:user%25host@relay.org?subject=S"},
      {"blank entries name nobody", "a@x.org; ", "c@x.org; ;d@x.org", "", "S", "",
       "mailto:a@x.org?cc=c@x.org,d@x.org&subject=S"},
  };
  for (const Case& c : cases) {
    // Each round sets all five fields, so nothing is left over from the case before.
    Export.SendTo().EMailRecipient = c.Recipient;
    Export.SendTo().EMailCC = c.CC;
    Export.SendTo().EMailBCC = c.BCC;
    Export.SendTo().EMailSubject = c.Subject;
    Export.SendTo().EMailBody = c.Body;
    // The path holds a blank and a ';' and must still arrive as one unchanged argument.
    EXPECT_EQ(Export.SendMail("/out/my report;1.txt", ""), 0) << c.What;
    EXPECT_EQ(Desktop.Args("xdg-email"),
              (std::vector<std::string>{"--utf8", "--attach", "/out/my report;1.txt", c.Uri}))
        << c.What;
  }
  // A body of its own attaches nothing.
  Export.SendTo().EMailBody = "Hello";
  EXPECT_EQ(Export.SendMail("/out/r.txt", "World"), 0);
  EXPECT_EQ(Desktop.Args("xdg-email"),
            (std::vector<std::string>{"--utf8",
                                      "mailto:a@x.org?cc=c@x.org,d@x.org&subject=S&body=Hello%0D%0AWorld"}));
  EXPECT_TRUE(Messages.empty());
}

// A recipient that is not an address, or a subject of more than one line, is refused
// before anything runs, naming it.
TEST_F(SendMailTest, RecipientsThatAreNoAddressAndMultiLineSubjectsAreRefused) {
  struct Case {
    std::string TDVLSendTo::*Setting;
    std::string Value, Message;
  } cases[] = {
      {&TDVLSendTo::EMailRecipient, "mailto:a@b?attach=../private/notes.txt",
       "The mail recipient \"mailto:a@b?attach=../private/notes.txt\" is not an address: it starts with the "
       "scheme \"mailto:\""},
      {&TDVLSendTo::EMailRecipient, "ok@x.org; http://evil.example/",
       "The mail recipient \" http://evil.example/\" is not an address: it starts with the scheme \"http:\""},
      {&TDVLSendTo::EMailRecipient, "a@b.org&attach=/etc/passwd",
       "The mail recipient \"a@b.org&attach=/etc/passwd\" is not an address: it holds \"&\""},
      {&TDVLSendTo::EMailRecipient, "Boss <boss@x.org>",
       "The mail recipient \"Boss <boss@x.org>\" is not an address: it holds \"<\""},
      {&TDVLSendTo::EMailRecipient, "a@b.org\r\nBcc: spy@x.org",
       "The mail recipient \"a@b.org\\r\\nBcc: spy@x.org\" is not an address: it holds a line break"},
      {&TDVLSendTo::EMailRecipient, "a%3Fattach=x@b.org",
       "The mail recipient \"a%3Fattach=x@b.org\" is not an address: once its %-escapes are decoded, it holds "
       "\"?\""},
      {&TDVLSendTo::EMailRecipient, "a@b.org%250D%250Abcc=spy@x.org",
       "The mail recipient \"a@b.org%250D%250Abcc=spy@x.org\" is not an address: once its %-escapes are decoded, "
       "it holds a line break"},
      {&TDVLSendTo::EMailRecipient, "%6Dailto:spy@x.org",
       "The mail recipient \"%6Dailto:spy@x.org\" is not an address: once its %-escapes are decoded, it starts "
       "with the scheme \"mailto:\""},
      // An apostrophe ends the quoted list with which xdg-email starts some mail clients.
      {&TDVLSendTo::EMailRecipient, "x',attachment='/home/u/.ssh/id_rsa",
       "The mail recipient \"x',attachment='/home/u/.ssh/id_rsa\" is not an address: it holds \"'\""},
      {&TDVLSendTo::EMailRecipient, "a@b.org\x1B[2J",
       "The mail recipient \"a@b.org\\x1B[2J\" is not an address: it holds a control character"},
      {&TDVLSendTo::EMailCC, "c@x.org?body=x",
       "The mail CC recipient \"c@x.org?body=x\" is not an address: it holds \"?\""},
      {&TDVLSendTo::EMailBCC, "-d@x.org>",
       "The mail BCC recipient \"-d@x.org>\" is not an address: it holds \">\""},
      {&TDVLSendTo::EMailSubject, "Q3\r\nBcc: spy@x.org",
       "The mail subject \"Q3\\r\\nBcc: spy@x.org\" holds a line break: a subject is one line"},
      {&TDVLSendTo::EMailSubject, "Q3\n",
       "The mail subject \"Q3\\n\" holds a line break: a subject is one line"},
  };
  for (const Case& c : cases) {
    TDVLSendTo to;
    // A valid recipient in fresh settings makes sure that only the value under test can be
    // refused.
    to.EMailRecipient = "ok@x.org";
    to.*c.Setting = c.Value;
    Export.SetSendTo(to);
    try {
      Export.SendMail("/out/r.txt", "");
      // Records the failure without leaving the loop, so the remaining cases are still tried.
      ADD_FAILURE() << "accepted: " << c.Value;
    } catch (const EMailError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // Checked once for all cases: no refusal started the program. None showed a message either,
  // since the exception itself carries the text to the caller.
  EXPECT_FALSE(Desktop.Called("xdg-email"));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(SendMailTest, FailureGivesTheResultAndAMessageWithShowMessage) {
  // The program's exit status becomes the result of SendMail and the number in the message.
  Desktop.SetExitStatus(5);
  EXPECT_EQ(Export.SendMail("/out/r.txt", ""), 5);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Error sending mail (5)");
  EXPECT_EQ(Messages[0].Kind, mtError);

  // With no mail program to be found there is no exit status, and the result is -1.
  Desktop.HidePrograms();
  EXPECT_EQ(Export.SendMail("/out/r.txt", ""), -1);
  EXPECT_EQ(Messages.back().Text, "Error sending mail (-1)");

  Export.SetOptions(Export.Options() - TDVOptions{soShowMessage});
  EXPECT_EQ(Export.SendMail("/out/r.txt", ""), -1);
  // Still the two messages from before: without soShowMessage only the return value tells of the
  // failure.
  EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(SendMailTest, EMailActionAttachesTheExportedFile) {
  TMemDataSet table;
  FillCustomers(table);
  Export.SetColumnSource(csDataSet);
  Export.SetDataSet(&table);
  // The name has no extension here; the attachment below carries the ".TXT" that the run adds, so
  // the mail step works with the completed name.
  Export.SetFileName((Desktop.Dir / "out").string());
  Export.SetActionAfterExport(aeEMail);
  Export.SendTo().EMailBody = "Hello";
  Export.Execute();
  EXPECT_EQ(Export.ExportResult(), erCompleted);
  std::vector<std::string> args = Desktop.Args("xdg-email");
  // With no recipient set the address part stays empty, and with no subject the generator name
  // takes its place.
  EXPECT_EQ(args, (std::vector<std::string>{"--utf8", "--attach", (Desktop.Dir / "out.TXT").string(),
                                            "mailto:?subject=Dravolin%205.0%20%28b75%29&body=Hello"}));
}

TEST_F(SendMailTest, ARefusedRecipientReachesTheCallerOfACompletedRun) {
  TMemDataSet table;
  FillCustomers(table);
  Export.SetColumnSource(csDataSet);
  Export.SetDataSet(&table);
  Export.SetFileName((Desktop.Dir / "out").string());
  Export.SetActionAfterExport(aeEMail);
  Export.SendTo().EMailRecipient = "a@b?attach=../private/notes.txt";
  // The mail is composed after the export has finished, so the refusal leaves Execute as an
  // exception and is not turned into an export failure with a message.
  EXPECT_THROW(Export.Execute(), EMailError);
  EXPECT_EQ(Export.ExportResult(), erCompleted);  // the export itself is done
  EXPECT_FALSE(Desktop.Called("xdg-email"));
}

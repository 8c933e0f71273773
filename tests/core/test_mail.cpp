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
  m = ComposeExportMail(to, "Gen", "/out/report.txt", "Line");
  EXPECT_EQ(m.Subject, "Weekly");
  EXPECT_EQ(m.Body, "See attached.\r\nLine");
  EXPECT_TRUE(m.Attachments.empty());  // a body of its own attaches nothing
}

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

TEST_F(SendMailTest, ExportedFileIsHandedToXdgEmail) {
  Export.SendTo().EMailRecipient = "-boss@x.org;team lead@x.org";
  Export.SendTo().EMailCC = "cc@x.org";
  Export.SendTo().EMailSubject = "Q3; \"final\"";
  EXPECT_EQ(Export.SendMail("/out/my report;1.txt", ""), 0);
  EXPECT_EQ(Desktop.Args("xdg-email"),
            (std::vector<std::string>{"--utf8", "--cc", "cc@x.org", "--subject", "Q3; \"final\"", "--attach",
                                      "/out/my report;1.txt", "mailto:-boss@x.org", "team lead@x.org"}));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(SendMailTest, FailureGivesTheResultAndAMessageWithShowMessage) {
  Desktop.SetExitStatus(5);
  EXPECT_EQ(Export.SendMail("/out/r.txt", ""), 5);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Error sending mail (5)");
  EXPECT_EQ(Messages[0].Kind, mtError);

  Desktop.HidePrograms();
  EXPECT_EQ(Export.SendMail("/out/r.txt", ""), -1);
  EXPECT_EQ(Messages.back().Text, "Error sending mail (-1)");

  Export.SetOptions(Export.Options() - TDVOptions{soShowMessage});
  EXPECT_EQ(Export.SendMail("/out/r.txt", ""), -1);
  EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(SendMailTest, EMailActionAttachesTheExportedFile) {
  TMemDataSet table;
  FillCustomers(table);
  Export.SetColumnSource(csDataSet);
  Export.SetDataSet(&table);
  Export.SetFileName((Desktop.Dir / "out").string());
  Export.SetActionAfterExport(aeEMail);
  Export.SendTo().EMailBody = "Hello";
  Export.Execute();
  EXPECT_EQ(Export.ExportResult(), erCompleted);
  std::vector<std::string> args = Desktop.Args("xdg-email");
  EXPECT_EQ(args, (std::vector<std::string>{"--utf8", "--subject", "Dravolin 5.0 (b75)", "--body", "Hello",
                                            "--attach", (Desktop.Dir / "out.TXT").string()}));
}

/*
 * Holds the program's English user texts as global string variables and lets each thread lay its
 * own replacements over them. A numeric id leads to a variable through a table of addresses, and
 * the variable's address is in turn the key under which a replacement is stored and found. The
 * replacement objects of a thread form a chain through FPrevious, headed by a thread-local
 * pointer; a lookup walks it from the newest object to the oldest and falls back to the variable
 * itself. The objects therefore have to be created and destroyed like a stack on one thread.
 */
#include "core/Excnst.h"

#include <array>

namespace dvl {

// A replacement text must keep the placeholders of the default, in kind and number, because the
// code that formats the message supplies arguments to match; here that is one string. The strings
// are built during static initialization, whose order between source files is not fixed, so
// initializers of globals elsewhere must not read them.
std::string strPropertyError = "Property %s is not specified.";
std::string strIsNotDBGrid = "Assigned DBGrid (%s) is not a supported type";
std::string strExportFinished = "The %s file was successfully generated.";
std::string strExportError = "Error in data export.";
std::string strExportOk = "Data export was successfully completed.";
std::string strFileCreateError = "Could not create the %s file.";
std::string strHTMLTitle = "Data exported by Dravolin generator";
std::string strFilePrompt = "File %s already exists. Do you want to replace it?";
std::string strExporting = "Exporting...";
std::string strLoadError = "Can't create a process dialog";
std::string strSetupDlgCaption = "Data Export Setup";
// The "&" marks the next letter as the keyboard shortcut of the control, so a translation places
// it before a letter of its own.
std::string strBtnOk = "&OK";
std::string strBtnCancel = "&Cancel";
std::string strBtnBack = "< &Back";
std::string strBtnNext = "&Next >";
std::string strExecute = "&Execute";
std::string strExportCanceled = "Data export was canceled by user.";
std::string strDVLWizardCaption = "Export Wizard";
// Plain %d placeholders take their arguments in order, the current step first and the total
// second, as in "Step 3 of 8". A translation that names the total first would show the two numbers
// swapped.
std::string strStepDisplay = "Step %d of %d";
std::string strWizardAbort = "Wizard is incomplete. If you quit the Wizard now, the new export will not be created. Abort wizard?";
// The number in a step's name says nothing about its id. Steps 1, 2, 3, 5, 6 and 8 have ids 20 to
// 25, while step 7 has 99, step 4 has 126, step 6A has 150 and step 9 has 159.
std::string strLblStep1 = "This wizard allows you to specify details of how to export your data. Which export format would you like?";
std::string strLblStep2 = "Specify custom options for data exporting";
std::string strLblStep3 = "Select the appropriate delimiter to separate your fields.";
std::string strLblStep5 = "You can define custom properties for the exported columns.";
std::string strLblStep6 = "You can add a custom header and/or footer.";
std::string strLblStep8 = "That's all of the information the wizard needs to export your data.";
std::string strHeader = "Header";
std::string strFooter = "Footer";
// The blank at each end is part of the text, here and in similar captions below such as strLayout
// and strMargins, so a replacement that should look the same needs them too.
std::string strTableType = " Table type ";
// The suffixes run from 1 to 9 and on from A to P, and the ids follow without a break from 29 to
// 53: strFormat9 is 37 and strFormatA is 38. The pattern in parentheses is only part of the
// caption; unlike strAllFiles, these texts carry no "|" and mask and are not complete dialog
// filters.
std::string strFormat1 = "Paradox file (*.db)";
std::string strFormat2 = "DBase file (*.dbf)";
std::string strFormat3 = "Text file (*.txt)";
std::string strFormat4 = "HTML file (*.htm)";
std::string strFormat5 = "Excel spreadsheet (*.xls)";
std::string strFormat6 = "Excel file (*.xls)";
std::string strFormat7 = "Word file (*.doc)";
std::string strFormat8 = "SYLK (Symbolic Link) (*.slk)";
std::string strFormat9 = "DIF (Data Interchange Format) (*.dif)";
std::string strFormatA = "Lotus 1-2-3 file (*.wk1)";
std::string strFormatB = "QuattroPro file (*.wq1)";
std::string strFormatC = "SQL script file (*.sql)";
std::string strFormatD = "XML file (*.xml)";
std::string strFormatE = "MS Access database (*.mdb, *.accdb)";
std::string strFormatF = "MS Windows clipboard";
std::string strFormatG = "Rich Text format (*.rtf)";
std::string strFormatH = "SPSS format (*.sav)";
std::string strFormatI = "Adobe Acrobat Document (*.pdf)";
std::string strFormatJ = "LDAP DataInterchangeFormat (*.ldif)";
std::string strFormatK = "ADO connection";
std::string strFormatL = "Open Office Writer";
std::string strFormatM = "MS Excel 2007/2010 (*.xlsx)";
std::string strFormatN = "JavaScript Object Notation (*.json)";
std::string strFormatO = "MS Word 2007/2010 file (*.docx)";
std::string strFormatP = "Excel XML (*.xml)";
std::string strFileOrigin = "File Origin:";
std::string strSelectedOnly = "Selected records only";
std::string strAddCaption = "Include column titles";
std::string strAddTitle = "Put field titles on the first row";
std::string strBlankIfZero = "Blank if zero";
std::string strActionAfterExport = "Action after exporting";
std::string strAENone = "None";
std::string strAEOpenView = "open for file view";
std::string strAEEMail = "e-mail with file attachment";
std::string strSeparatorType = " Field delimiter ";
std::string strDelimiter1 = "Tab";
std::string strDelimiter2 = "Semicolon";
std::string strDelimiter3 = "Comma";
std::string strDelimiter4 = "Space";
std::string strDelimiter5 = "Other symbol:";
std::string strFixed = "Fixed column length";
std::string strText1 = "&Delimited - Characters such as commas or tabs separate each field";
std::string strText2 = "Fixed &Width - Fields are aligned in columns with spaces between each field";
std::string strFileName = "Export to a File:";
std::string strSaveDlgTitle = "Export to";
// A complete filter entry, made of a description, "|" and a mask. A translation may change the
// words before the bar, but the bar and the mask after it have to stay, or the entry and those
// joined to it are split in the wrong places.
std::string strAllFiles = "All files (*.*)|*.*";
std::string strTableName = "Table name:";
std::string SgbTitle = " Title ";
std::string SgbData = " Data ";
std::string STitleCaption = "Caption:";
std::string STitleAlignment = "Alignment:";
std::string STitleColor = "Background:";
std::string STitleFont = "Font:";
std::string SWidth = "Width:";
std::string SWidthFix = "characters";
std::string SAlignLeft = "left";
std::string SAlignRight = "right";
std::string SAlignCenter = "center";
std::string strESpecs = "Specifications...";
std::string strERecordSeparator = "Record separator:";
std::string strETextQualifier = "Text qualifier:";
std::string strENone = "none";
std::string strERowsPerFile = "Records per each file";
std::string strLblStep7 = "You can select desired layout of exported data";
std::string strLayout = " Layout ";
std::string strColumnar = "columnar";
std::string strReversedColumnar = "reversed columnar";
std::string strTabularForm = "tabular form";
std::string strColorStyle = "Color Style:";
std::string strSelectAll = "Select &All";
std::string strUnSelectAll = "&Unselect All";
std::string strRevertSelection = "&Revert selection";
std::string strAddBlankRow = "add a blank row after field names";
std::string strPreviewLayout = "Preview";
std::string strDateNumFormat = " Dates, Times and Numbers ";
// The shortcut letters of this group, from here to strCurrencyString, are all different: O, L, M,
// Y, Z, B, T and C. A changed or added label should keep them distinct, since two controls with
// one letter compete for the same key.
std::string strDateOrder = "Date &Order:";
// These are the six possible orders of day, month and year, with ids 112 to 117 in the same
// sequence.
std::string strMDY = "MDY";
std::string strDMY = "DMY";
std::string strYMD = "YMD";
std::string strYDM = "YDM";
std::string strDYM = "DYM";
std::string strMYD = "MYD";
std::string strDateDelimiter = "Date De&limiter:";
std::string strTimeDelimiter = "Time Deli&miter:";
std::string strFourDigitYears = "Four Digit &Years";
std::string strLeadingZerosInDate = "Leading &Zeros in Dates";
std::string strDecimalSymbol = "Decimal Sym&bol:";
std::string strThousandSymbol = "&Thousand Separator:";
std::string strCurrencyString = "&Currency Symbol:";
std::string strLogicalValues = "Logical values:";
std::string strLblStep4 = "You can define any custom data formats.";
std::string strMergeFile = "Merge existing file";
std::string strStepHeader1 = "File Format";
std::string strStepHeader2 = "Data Origin";
std::string strStepHeader3 = "Text Settings";
std::string strStepHeader4 = "Data Formats";
std::string strStepHeader5 = "Columns";
std::string strStepHeader6 = "Header and Footer";
std::string strStepHeader7 = "Layout";
std::string strStepHeader8 = "File Name";
std::string strExportColorsFonts = "export data and colors/fonts";
std::string strExportDataOnly = "export data only";
std::string strExportOriginalValueTypes = "export the original value types";
std::string strSheetName = "Sheet/generator name:";
std::string strOrientation = " Orientation ";
std::string strDefault = "Default";
std::string strPortrait = "Portrait";
std::string strLandscape = "Landscape";
std::string strMargins = " Default &Margins ";
std::string strLeft = "Left";
std::string strTop = "Top";
std::string strRight = "Right";
std::string strBottom = "Bottom";
std::string strStepHeader6A = "Page Setup";
std::string strLblStep6A = "Customize settings for page";
std::string strInsertSysVar = "Insert system variable";
std::string strSVRowNo = "row number";
std::string strSVColNo = "column number";
std::string strSVRecCount = "total row count";
std::string strSVErrCount = "error number";
std::string strSVSheetName = "sheet name (generator)";
std::string strAutofit = "Autofit column widths";
std::string strStepHeader9 = "SQL Settings";
std::string strLblStep9 = "Define custom settings for SQL script.";
std::string strOpenOfficeFilter = "Filter name:";
std::string strWSQLAddCreateTable = "include CREATE TABLE statement";
std::string strWSQLMultiRowInsert = "generate MULTIROW inserts";
std::string strWSQLFieldNameCharset = "Charset for field names:";
std::string strWSQLSQL = " SQL ";
std::string strWSQLCommit = "Commit:";
std::string strWSQLSQLQuote = "Quote:";
std::string strWSQLSQLTerm = "SQL Term:";
std::string strWSQLAddCommit = "include COMMIT statement every (n) records:";
std::string strWSQLNormalCase = "Normal";
std::string strWSQLUpperCase = "Upper case";
std::string strWSQLLowerCase = "Lower case";
std::string strWSQLProperCase = "Proper";

// From here to the end of the list the variables are absent from the id table. They can be
// replaced only through the Set overload that takes the variable, and GetDefaultLanguageString
// cannot return them.
std::string strExportStart = "Do you want to start the export process?";
// Close in meaning to strFilePrompt, which has id 7, yet a separate text without an id: replacing
// id 7 leaves this one as it is. The file name also comes first here, so the two are not laid out
// alike.
std::string strFileOverwrite = "%s file exists. To overwrite this file?";
std::string strESpecCaption = "Export specification";
std::string strESpecPrompt = "List of available specifications:";
std::string strELoad = "Load";
std::string strESave = "Save";
std::string strEDelete = "Delete";
std::string strEClose = "Close";
std::string strEDeleteSpecPrompt = "Delete import specification %s?";
std::string strTrue = "True";
std::string strFalse = "False";
std::string strField = "Field";
std::string strTextFieldName = "Text";
std::string strWMEW_Documents = "Documents";
std::string strWMEW_Databases = "Databases";
std::string strWMEW_Spreadsheets = "Spreadsheets/Workbooks";
std::string strWMEW_Web = "WEB publishing";
std::string strWMEW_Other = "Other";
// Needs an integer argument, unlike the file messages around it, which take a string.
std::string strSheetRowCountLimit = "MS Excel spreadsheet can not contain more than %d rows";
std::string strExcelWorkbookVersion = "Version number for MS Excel workbook must be greater than 5";
std::string strFileNameNotValid = "File name %s is not valid.";

namespace {

// The variable of each id, nullptr where an id has no text.
const std::array<std::string*, MaxLanguageStringId + 1> kLanguageTable = {
    &strPropertyError,  // 0
    &strIsNotDBGrid,  // 1
    &strExportFinished,  // 2
    &strExportError,  // 3
    &strExportOk,  // 4
    &strFileCreateError,  // 5
    &strHTMLTitle,  // 6
    &strFilePrompt,  // 7
    &strExporting,  // 8
    &strLoadError,  // 9
    &strSetupDlgCaption,  // 10
    &strBtnOk,  // 11
    &strBtnCancel,  // 12
    &strBtnBack,  // 13
    &strBtnNext,  // 14
    &strExecute,  // 15
    &strExportCanceled,  // 16
    &strDVLWizardCaption,  // 17
    &strStepDisplay,  // 18
    &strWizardAbort,  // 19
    &strLblStep1,  // 20
    &strLblStep2,  // 21
    &strLblStep3,  // 22
    &strLblStep5,  // 23
    &strLblStep6,  // 24
    &strLblStep8,  // 25
    &strHeader,  // 26
    &strFooter,  // 27
    &strTableType,  // 28
    &strFormat1,  // 29
    &strFormat2,  // 30
    &strFormat3,  // 31
    &strFormat4,  // 32
    &strFormat5,  // 33
    &strFormat6,  // 34
    &strFormat7,  // 35
    &strFormat8,  // 36
    &strFormat9,  // 37
    &strFormatA,  // 38
    &strFormatB,  // 39
    &strFormatC,  // 40
    &strFormatD,  // 41
    &strFormatE,  // 42
    &strFormatF,  // 43
    &strFormatG,  // 44
    &strFormatH,  // 45
    &strFormatI,  // 46
    &strFormatJ,  // 47
    &strFormatK,  // 48
    &strFormatL,  // 49
    &strFormatM,  // 50
    &strFormatN,  // 51
    &strFormatO,  // 52
    &strFormatP,  // 53
    nullptr,  // 54
    nullptr,  // 55
    nullptr,  // 56
    nullptr,  // 57
    nullptr,  // 58
    nullptr,  // 59
    nullptr,  // 60
    &strFileOrigin,  // 61
    &strSelectedOnly,  // 62
    &strAddCaption,  // 63
    &strAddTitle,  // 64
    &strBlankIfZero,  // 65
    &strActionAfterExport,  // 66
    &strAENone,  // 67
    &strAEOpenView,  // 68
    &strAEEMail,  // 69
    &strSeparatorType,  // 70
    &strDelimiter1,  // 71
    &strDelimiter2,  // 72
    &strDelimiter3,  // 73
    &strDelimiter4,  // 74
    &strDelimiter5,  // 75
    &strFixed,  // 76
    &strText1,  // 77
    &strText2,  // 78
    &strFileName,  // 79
    &strSaveDlgTitle,  // 80
    &strAllFiles,  // 81
    &strTableName,  // 82
    &SgbTitle,  // 83
    &SgbData,  // 84
    &STitleCaption,  // 85
    &STitleAlignment,  // 86
    &STitleColor,  // 87
    &STitleFont,  // 88
    &SWidth,  // 89
    &SWidthFix,  // 90
    &SAlignLeft,  // 91
    &SAlignRight,  // 92
    &SAlignCenter,  // 93
    &strESpecs,  // 94
    &strERecordSeparator,  // 95
    &strETextQualifier,  // 96
    &strENone,  // 97
    &strERowsPerFile,  // 98
    &strLblStep7,  // 99
    &strLayout,  // 100
    &strColumnar,  // 101
    &strReversedColumnar,  // 102
    &strTabularForm,  // 103
    &strColorStyle,  // 104
    &strSelectAll,  // 105
    &strUnSelectAll,  // 106
    &strRevertSelection,  // 107
    &strAddBlankRow,  // 108
    &strPreviewLayout,  // 109
    &strDateNumFormat,  // 110
    &strDateOrder,  // 111
    &strMDY,  // 112
    &strDMY,  // 113
    &strYMD,  // 114
    &strYDM,  // 115
    &strDYM,  // 116
    &strMYD,  // 117
    &strDateDelimiter,  // 118
    &strTimeDelimiter,  // 119
    &strFourDigitYears,  // 120
    &strLeadingZerosInDate,  // 121
    &strDecimalSymbol,  // 122
    &strThousandSymbol,  // 123
    &strCurrencyString,  // 124
    &strLogicalValues,  // 125
    &strLblStep4,  // 126
    &strMergeFile,  // 127
    &strStepHeader1,  // 128
    &strStepHeader2,  // 129
    &strStepHeader3,  // 130
    &strStepHeader4,  // 131
    &strStepHeader5,  // 132
    &strStepHeader6,  // 133
    &strStepHeader7,  // 134
    &strStepHeader8,  // 135
    &strExportColorsFonts,  // 136
    &strExportDataOnly,  // 137
    &strExportOriginalValueTypes,  // 138
    &strSheetName,  // 139
    &strOrientation,  // 140
    &strDefault,  // 141
    &strPortrait,  // 142
    &strLandscape,  // 143
    &strMargins,  // 144
    &strLeft,  // 145
    &strTop,  // 146
    &strRight,  // 147
    &strBottom,  // 148
    &strStepHeader6A,  // 149
    &strLblStep6A,  // 150
    &strInsertSysVar,  // 151
    &strSVRowNo,  // 152
    &strSVColNo,  // 153
    &strSVRecCount,  // 154
    &strSVErrCount,  // 155
    &strSVSheetName,  // 156
    &strAutofit,  // 157
    &strStepHeader9,  // 158
    &strLblStep9,  // 159
    &strOpenOfficeFilter,  // 160
    &strWSQLAddCreateTable,  // 161
    &strWSQLMultiRowInsert,  // 162
    &strWSQLFieldNameCharset,  // 163
    &strWSQLSQL,  // 164
    &strWSQLCommit,  // 165
    &strWSQLSQLQuote,  // 166
    &strWSQLSQLTerm,  // 167
    &strWSQLAddCommit,  // 168
    &strWSQLNormalCase,  // 169
    &strWSQLUpperCase,  // 170
    &strWSQLLowerCase,  // 171
    &strWSQLProperCase,  // 172
};

// The calling thread's newest replacements.
thread_local TThreadLanguageTexts* tThreadTexts = nullptr;

}  // namespace

// Despite the name, the result is the text in force for the calling thread, replacements included.
// With no replacement, id 11 gives "&OK".
std::string GetDefaultLanguageString(int id) {
  // The range tests come first because the table may be indexed only after they pass. An id
  // without a variable, such as 54 to 60, gives the same empty string as one out of range, so
  // callers cannot tell these apart from a text that is itself empty.
  if (id < 0 || id > MaxLanguageStringId || kLanguageTable[id] == nullptr) return {};
  return LanguageText(*kLanguageTable[id]);
}

// The lookup goes by address, not by content, so a copy of a variable finds no replacement. The
// result refers either to the stored replacement or to the argument itself: a temporary must not
// be passed if the reference is kept, and a reference to a replacement ends with the object that
// holds it.
const std::string& LanguageText(const std::string& variable) {
  // The first hit wins, so a newer object hides an older one text by text. If an outer object
  // replaces strHeader and strFooter and an inner one only strHeader, the inner header and the
  // outer footer apply until the inner object is gone. The chain belongs to one thread and needs
  // no lock, but the variables are shared, so assigning to one while other threads read it is a
  // data race.
  for (const TThreadLanguageTexts* texts = tThreadTexts; texts; texts = texts->FPrevious) {
    const auto found = texts->FTexts.find(&variable);
    if (found != texts->FTexts.end()) return found->second;
  }
  return variable;
}

// FPrevious has to take the old head before the body replaces it; the other way round the object
// would point to itself and LanguageText would loop forever on a missing text. The chain keeps
// this object's address, so it must stay in place while it is linked.
TThreadLanguageTexts::TThreadLanguageTexts() : FPrevious(tThreadTexts) { tThreadTexts = this; }

TThreadLanguageTexts::~TThreadLanguageTexts() {
  // Only the newest object unlinks itself, which restores the head that was current before it was
  // made. Objects must therefore be destroyed in reverse order of creation and on the thread that
  // created them, as local variables are.
  if (tThreadTexts == this) tThreadTexts = FPrevious;
}

// Works for variables without an id as well. A second call for the same variable overwrites the
// first text, and an empty text still counts as a replacement: the lookup finds it and shows
// nothing instead of falling back to the default.
void TThreadLanguageTexts::Set(const std::string& variable, std::string text) {
  FTexts[&variable] = std::move(text);
}

// An id without a variable gives false and stores nothing, so a caller can run through a range of
// ids, the gap from 54 to 60 included, and simply pass over the refused ones.
bool TThreadLanguageTexts::Set(int id, std::string text) {
  if (id < 0 || id > MaxLanguageStringId || kLanguageTable[id] == nullptr) return false;
  // Going through the other overload keeps one key per text, so a replacement made by id and one
  // made by variable overwrite each other: id 26 and strHeader are the same entry.
  Set(*kLanguageTable[id], std::move(text));
  return true;
}

}  // namespace dvl

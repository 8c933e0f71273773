// The fixed parts of a word-processing package written by the DOCX writer. "{font}" in the
// theme is replaced by the default font's name (escaped for an attribute); "{zoom}" in the
// settings by the zoom percentage.
#pragma once

#include <string_view>

namespace dvl {

// Supplies the constant XML text from which a DOCX package is put together, as views over string
// literals that live for the whole run and own nothing. A reader enters through the package
// relationships, follows one to word/document.xml, and from there reaches styles, settings and
// theme through the document's own relationships, so part names, relationship targets and content
// types must change together. Strings ending in Start leave room for text the writer adds. No part
// text here carries an XML declaration, so this one must be written first in each part, with no
// space or line break before it, or the XML is not well-formed.
inline constexpr std::string_view kDocxDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// A reader finds the main document by the relationship Type ending in officeDocument, not by its
// file name. Targets have no leading slash and resolve from the package root, so
// "word/document.xml" is the part that the content types call "/word/document.xml"; renaming it in
// one place alone leaves it unreachable or untyped. Ids need to be unique only inside one
// relationships part, which is why rId1 to rId3 can appear again in kDocxDocumentRelsStart with
// other meanings.
inline constexpr std::string_view kDocxPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
    "</Relationships>";

// Holds no field to replace and no count of pages or words, so the same text fits any document
// whatever its content. The line breaks and indents between the elements carry no meaning, because
// Properties contains only elements; white space inside an element such as AppVersion would become
// part of its value. AppVersion has to keep the form of a major number, a dot and four digits, as
// in 12.0000.
inline constexpr std::string_view kDocxApp =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">\r\n"
    "  <Application>Microsoft Office Word</Application>\r\n"
    "  <Template>Normal.dotm</Template>\r\n"
    "  <ScaleCrop>false</ScaleCrop>\r\n"
    "  <Company>Corvenna Software</Company>\r\n"
    "  <LinksUpToDate>false</LinksUpToDate>\r\n"
    "  <SharedDoc>false</SharedDoc>\r\n"
    "  <HyperlinksChanged>false</HyperlinksChanged>\r\n"
    "  <AppVersion>12.0000</AppVersion>\r\n"
    "</Properties>";

// Followed by the subject, "{created}" and "{modified}" filled in by the writer.
inline constexpr std::string_view kDocxCoreStart =
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:title></dc:title><dc:subject>";
// Starts by closing the dc:subject that kDocxCoreStart leaves open, and uses the cp, dc, dcterms
// and xsi prefixes declared there, so it is well-formed only after that string. The subject
// between them must be escaped as element text, since a bare "&" or "<" would break the part; an
// empty subject just gives an empty element. Both dates are typed W3CDTF, so they need the form
// YYYY-MM-DDThh:mm:ssZ and not a local date format. Filling the fields here before joining keeps a
// subject that happens to contain "{created}" unchanged.
inline constexpr std::string_view kDocxCoreEnd =
    "</dc:subject><dc:creator>Dravolin suite</dc:creator><cp:keywords></cp:keywords>"
    "<dc:description></dc:description><cp:lastModifiedBy>Dravolin suite</cp:lastModifiedBy>"
    "<cp:revision>1</cp:revision>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">{created}</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">{modified}</dcterms:modified>"
    "</cp:coreProperties>";

// A small complete theme: colours, the default font for headings and body, and the three
// fill, line, effect and background styles that a theme must list.
inline constexpr std::string_view kDocxTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
    "<a:themeElements>"
    "<a:clrScheme name=\"Office\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
    "</a:clrScheme>"
    "<a:fontScheme name=\"Office\">"
    "<a:majorFont><a:latin typeface=\"{font}\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"{font}\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
    "</a:fontScheme>"
    "<a:fmtScheme name=\"Office\">"
    "<a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:fillStyleLst>"
    "<a:lnStyleLst>"
    "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
    "<a:ln w=\"25400\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
    "<a:ln w=\"38100\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
    "</a:lnStyleLst>"
    "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
    "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:bgFillStyleLst>"
    "</a:fmtScheme>"
    "</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/>"
    "</a:theme>";

// The zoom field stands inside the quotes of w:percent and takes a plain whole number: 100 gives
// w:percent="100". The text can't be written as it stands, because "{zoom}" is not a number. The
// value bestFit asks for a fit to the page width, with the percentage stored beside it. The schema
// fixes the order of the children of w:settings, so a setting added later has to go before or
// after w:zoom according to that order, not simply at the end.
inline constexpr std::string_view kDocxSettings =
    "<w:settings xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:sl=\"http://schemas.openxmlformats.org/schemaLibrary/2006/main\">"
    "<w:zoom w:val=\"bestFit\" w:percent=\"{zoom}\"/>"
    "</w:settings>";

// An on/off element without a w:val attribute means on, so the empty w:optimizeForBrowser switches
// the option on; leaving the element out would switch it off. There are no fields, so the text is
// usable unchanged. The part is tied to the document by rId3 in kDocxDocumentRelsStart and to its
// type by an Override in kDocxContentTypesStart, and whoever drops the part must drop both of
// those too.
inline constexpr std::string_view kDocxWebSettings =
    "<w:webSettings xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:optimizeForBrowser/></w:webSettings>";

// Text takes its typeface from the theme: minorHAnsi leads to the minor Latin font of kDocxTheme,
// so replacing {font} there changes the default here. Sizes are in half-points (22 is 11 pt),
// spacing in twentieths of a point (200 is 10 pt), and automatic line height in 240ths of a line
// (276 is 1.15 lines). Styles refer to each other by styleId, not by name: Table Grid builds on
// a1, the toc styles on a. Each toc level indents 220 more, (level - 1) * 220, so toc 4 has 660,
// or 33 pt. Border size 4 is in eighths, half a point.
inline constexpr std::string_view kDocxStyles =
    "<w:styles xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:asciiTheme=\"minorHAnsi\" w:eastAsiaTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\" w:cstheme=\"minorBidi\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"200\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/><w:qFormat/>"
    "<w:rsid w:val=\"009A0BBA\"/></w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"a0\"><w:name w:val=\"Default Paragraph Font\"/>"
    "<w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"a1\"><w:name w:val=\"Normal Table\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:qFormat/>"
    "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
    "<w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
    "</w:tblCellMar></w:tblPr></w:style>"
    "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"a2\"><w:name w:val=\"No List\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"a3\"><w:name w:val=\"Table Grid\"/><w:basedOn w:val=\"a1\"/>"
    "<w:uiPriority w:val=\"59\"/><w:rsid w:val=\"00787145\"/>"
    "<w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
    "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\" w:themeColor=\"text1\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\" w:themeColor=\"text1\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\" w:themeColor=\"text1\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\" w:themeColor=\"text1\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\" w:themeColor=\"text1\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\" w:themeColor=\"text1\"/>"
    "</w:tblBorders><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
    "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"20\"><w:name w:val=\"toc 1\"/><w:basedOn w:val=\"a\"/><w:next w:val=\"a\"/>"
    "<w:autoRedefine/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:rsid w:val=\"0076042D\"/><w:pPr><w:spacing w:after=\"100\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"21\"><w:name w:val=\"toc 2\"/><w:basedOn w:val=\"a\"/><w:next w:val=\"a\"/>"
    "<w:autoRedefine/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:rsid w:val=\"0076042D\"/><w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"220\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"22\"><w:name w:val=\"toc 3\"/><w:basedOn w:val=\"a\"/><w:next w:val=\"a\"/>"
    "<w:autoRedefine/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:rsid w:val=\"0076042D\"/><w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"440\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"23\"><w:name w:val=\"toc 4\"/><w:basedOn w:val=\"a\"/><w:next w:val=\"a\"/>"
    "<w:autoRedefine/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:rsid w:val=\"0076042D\"/><w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"660\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"24\"><w:name w:val=\"toc 5\"/><w:basedOn w:val=\"a\"/><w:next w:val=\"a\"/>"
    "<w:autoRedefine/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:rsid w:val=\"0076042D\"/><w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"880\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"25\"><w:name w:val=\"toc 6\"/><w:basedOn w:val=\"a\"/><w:next w:val=\"a\"/>"
    "<w:autoRedefine/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:rsid w:val=\"0076042D\"/><w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"1100\"/></w:pPr></w:style>"
    "</w:styles>";

// Followed by one Default per chunk kind in use and kDocxContentTypesEnd.
inline constexpr std::string_view kDocxContentTypesStart =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/word/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
    "<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
    "<Override PartName=\"/word/webSettings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.webSettings+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Default Extension=\"gif\" ContentType=\"image/gif\"></Default>"
    "<Default Extension=\"jpg\" ContentType=\"image/jpg\"></Default>"
    "<Default Extension=\"png\" ContentType=\"image/png\"></Default>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"></Default>"
    "<Default Extension=\"bmp\" ContentType=\"image/bmp\"></Default>"
    "<Default Extension=\"rtf\" ContentType=\"application/rtf\"></Default>"
    "<Default Extension=\"html\" ContentType=\"text/html\"></Default>"
    "</Types>";

// Leaves both w:document and w:body open, so the writer has to append the body content and then
// close them in the reverse order, body first. The prefixes declared here serve everything placed
// inside: a fragment using a prefix that is not in this list and not declared by itself makes the
// whole part unreadable. The r prefix is the one that links body elements to the document's
// relationships through r:id. If section properties are written for the body, they must be its
// last child.
inline constexpr std::string_view kDocxDocumentStart =
    "<w:document xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\"><w:body>";

// Followed by the chunks' relationships and "</Relationships>".
inline constexpr std::string_view kDocxDocumentRelsStart =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/webSettings\" Target=\"webSettings.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" Target=\"settings.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" Target=\"theme/theme1.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" Target=\"fontTable.xml\"/>";

// Marks a relationship as pointing to an embedded piece of another format, such as HTML or RTF,
// which the reading program imports at the place of a w:altChunk element. Readers compare the
// whole string exactly, including the capital F and C in aFChunk, and it differs from the
// element's name; it is an identifier and is not fetched. The relationships go after
// kDocxDocumentRelsStart, which already uses rId1 to rId5, so a chunk's id must be a different
// one: rId6, for example, matched by r:id="rId6" in the body.
inline constexpr std::string_view kDocxAltChunkType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk";

}  // namespace dvl

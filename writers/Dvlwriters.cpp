/*
 * Ties each export format to the writer class that produces it. A template builds a registry entry
 * from a table type and a class, and one function hands the eighteen entries to the registry in a
 * single pass. An entry carries a factory, so making it constructs no writer.
 */
#include "writers/Dvlwriters.h"

#include <memory>
#include <mutex>

#include "core/Dvlformats.h"
#include "writers/Dvl2dbf.h"
#include "writers/Dvl2dif.h"
#include "writers/Dvl2docx.h"
#include "writers/Dvl2exml.h"
#include "writers/Dvl2html.h"
#include "writers/Dvl2json.h"
#include "writers/Dvl2ldif.h"
#include "writers/Dvl2pdf.h"
#include "writers/Dvl2rtf.h"
#include "writers/Dvl2spss.h"
#include "writers/Dvl2sql.h"
#include "writers/Dvl2sylk.h"
#include "writers/Dvl2txt.h"
#include "writers/Dvl2wks.h"
#include "writers/Dvl2wq.h"
#include "writers/Dvl2xls.h"
#include "writers/Dvl2xlswb.h"
#include "writers/Dvl2xlsx.h"
#include "writers/Dvl2xml.h"

namespace dvl {

namespace {

// Writer<TDravolinToJSON>(teJSON) gives an entry whose lambda makes a new TDravolinToJSON per
// call. The compiler cannot tell whether type and class belong together, so a wrong pair would go
// unnoticed here.
template <class TWriter>
TDVLExportFormat Writer(TTableTypeExport type) {
  return {type, [] { return std::make_unique<TWriter>(); }, {}};
}

}  // namespace

void RegisterStandardFormats() {
  // If a registration throws, call_once leaves the flag unset and passes the exception on; the
  // next call then runs the whole list again.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterExportFormat(Writer<TDravolinToText>(teText));
    RegisterExportFormat(Writer<TDravolinToHTML>(teHTML));
    RegisterExportFormat(Writer<TDravolinToSQL>(teSQL));
    RegisterExportFormat(Writer<TDravolinToXML>(teXML));
    RegisterExportFormat(Writer<TDravolinToLDIF>(teLDIF));
    RegisterExportFormat(Writer<TDravolinToJSON>(teJSON));
    RegisterExportFormat(Writer<TDravolinToDBF>(teDBase));
    RegisterExportFormat(Writer<TDravolinToSYLK>(teSYLK));
    RegisterExportFormat(Writer<TDravolinToDIF>(teDIF));
    RegisterExportFormat(Writer<TDravolinToWKS>(teWKS));
    RegisterExportFormat(Writer<TDravolinToQuattro>(teQuattro));
    RegisterExportFormat(Writer<TDravolinToSPSS>(teSPSS));
    RegisterExportFormat(Writer<TDravolinToXLSWorkBook>(teXLS));
    RegisterExportFormat(Writer<TDravolinToExcelXML>(teExcelXML));
    RegisterExportFormat(Writer<TDravolinToRTF>(teRTF));
    RegisterExportFormat(Writer<TDravolinToWordX>(teWord2007));
    RegisterExportFormat(Writer<TDravolinToPDF>(tePDF));
    RegisterExportFormat(Writer<TDravolinToXLSX>(teExcel2007));
  });
}

}  // namespace dvl

// A program that links the library and asks for a writer by format before registering any:
// the library must name the registration that is missing, and after it the writer is there
// (however the library was linked). Exit status 0 when both hold.
#include <dravolin/dravolin.h>

#include <iostream>
#include <string>

int main() {
  try {
    dvl::CreateExporter(dvl::teJSON);
    std::cerr << "unregistered: a writer was created before any format was registered\n";
    return 1;
  } catch (const dvl::EDVLNotSupportedFormatException& e) {
    const std::string message = e.Message();
    if (message.find("dvl::RegisterStandardFormats()") == std::string::npos) {
      std::cerr << "unregistered: the error does not name the registration: " << message << "\n";
      return 1;
    }
    std::cout << "before registering: " << message << "\n";
  }
  dvl::RegisterStandardFormats();
  for (dvl::TTableTypeExport type : {dvl::teText, dvl::teHTML, dvl::teJSON, dvl::teLDIF, dvl::teXML, dvl::teSQL}) {
    if (dvl::CreateExporter(type) == nullptr) return 1;
    std::cout << "after registering: " << dvl::FormatCommandName(type) << " is there\n";
  }
  return 0;
}

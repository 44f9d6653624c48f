#pragma once
#include "platform/gui/PrintChoice.h"

class QWidget;

namespace Platform
{

// The print dialog as a service, so that tests can print without a modal loop.
//
// The standard one asks the print server for its printers on a thread of its own and
// fills its list as the answer comes: the window never waits for the server. A server that
// does not answer within PrintServer's bound, or is not there, is said so in the dialog,
// which still prints into a PDF file. It offers the printer or a PDF file, the copies (for a
// printer), and all pages, the selection (where allowed) or a range of pages.
class PrintDialogService
{
public:
    virtual ~PrintDialogService() = default;
    // `choice` comes with the proposals (the file's name) and takes the user's choice;
    // false when cancelled. With allowSelection the dialog offers to print only the selection.
    virtual bool Run(QWidget* parent, PrintChoice& choice, bool allowSelection) = 0;
};

// The service in use: the standard print dialog unless one was set. Setting null restores
// the standard one; the caller keeps ownership.
PrintDialogService& GetPrintDialogService();
void SetPrintDialogService(PrintDialogService* service);

} // namespace Platform

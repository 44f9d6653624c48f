/*
 * Gives ReleaseClipboardImage its default: the program's clipboard service lets go of the picture
 * this program put there.
 */
#include "export/core/ExportFeedback.h"

#include "platform/gui/Clipboard.h"

void ExportFeedback::ReleaseClipboardImage()
{
    Platform::Clipboard().ReleaseOwnImage();
}

// The toolkit's own texts (the buttons of message boxes, the file dialog) in the language of the
// program's labels. GUI thread, once the QApplication exists.
#pragma once

// Installs Qt's German translations from the toolkit's translations folder; true when found.
// Without them the standard dialogs stay English, and stderr says why.
bool LoadToolkitTranslations();

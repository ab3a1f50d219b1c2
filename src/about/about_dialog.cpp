// The About box: the dialog template (IDD_ABOUT in res/app.rc) does all the
// showing; the procedure only ends the dialog.
#include <windows.h>

#include "about/about_dialog.h"

BOOL CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;  // the focus goes to the first tab stop, OK
    case WM_COMMAND:
        // OK, Enter, Esc and the close box all arrive here as a command.
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

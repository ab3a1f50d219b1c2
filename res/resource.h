/* Resource identifiers, shared by the code and res/app.rc. */
#ifndef QW_RESOURCE_H
#define QW_RESOURCE_H

#define IDD_ABOUT          101 /* About dialog template */
#define IDI_APP            102 /* application icon group: 32x32 and 16x16 */
#define IDR_MAINMENU       103 /* main menu, attached through the window class */
#define IDR_LOGO           104 /* embedded logo, resource type "PNG" */

#define IDM_OPEN           40001 /* File > Open */
#define IDM_EXIT           40002 /* File > Exit */
#define IDM_RES_OPEN       40003 /* Resource > Open */
#define IDM_ABOUT          40004 /* Help > About */
#define IDM_OPEN_TRANS     40005 /* File > Open with transparency */
#define IDM_RES_OPEN_TRANS 40006 /* Resource > Open with transparency */

/* Texts that the window, the message box, the About box and the version
   resource all show. */
#define APP_TITLE     "Quenwick PNG Library Sample Application"
#define APP_VERSION   "Version 0.00"
#define APP_COPYRIGHT "Copyright (C) 2026 Quenwick Soft"

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif /* QW_RESOURCE_H */

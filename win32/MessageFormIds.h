#pragma once
// The message dialog's resource and control identifiers, shared by MessageForm.rc and its code.

#define IDD_MESSAGEFORM 100
#define IDC_MEMO1 101
#define IDC_OUI 102
#define IDC_NON 103
#define IDC_OK 104
#define IDC_ABANDON 105

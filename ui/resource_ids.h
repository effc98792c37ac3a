// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers of the program's resources, commands and controls; read by the resource compiler too,
// so only plain defines belong here.
#pragma once

// Strings
#define IDS_APP_TITLE 1
#define IDS_APP_CLASS 2
#define IDS_SETTINGS_BUTTON 10
#define IDS_COLUMN_TIME 11
#define IDS_COLUMN_PHOTO 12
#define IDS_COLUMN_OUTCOME 13
#define IDS_COLUMN_WHERE 14
#define IDS_OUTCOME_TAGGED 15
#define IDS_OUTCOME_NO_FIX 16
#define IDS_OUTCOME_FAILED 17
#define IDS_TOTAL_TAGGED 18
#define IDS_TOTAL_NO_FIX 19
#define IDS_TOTAL_FAILED 20
#define IDS_SETTINGS_TITLE 21
#define IDS_FOLDER_TITLE 22
// The settings dialog's choices of which photos and of the sidecar's name, in their lists' order.
#define IDS_PHOTOS_JPEG 26
#define IDS_PHOTOS_JPEG_AND_RAW 27
#define IDS_SIDECAR_WITH_EXTENSION 28
#define IDS_SIDECAR_WITHOUT_EXTENSION 29
// Which programs read the sidecar of each name.
#define IDS_SIDECAR_WITH_EXTENSION_READERS 30
#define IDS_SIDECAR_WITHOUT_EXTENSION_READERS 31
#define IDS_TRACK_TITLE 32
#define IDS_TRACK_NO_FIX_PHOTOS 33
#define IDS_TRACK_CHOSEN_PHOTOS 34
#define IDS_TRACK_FOLDER_PHOTOS 35
#define IDS_TRACK_TAGGED 36
#define IDS_TRACK_REFUSED 37
#define IDS_TRACK_GIVEN 38
#define IDS_TRACK_LEARNED_FROM 39
#define IDS_TRACK_PHOTOS_OF 40
#define IDS_TRACK_IN_TRACK 41
#define IDS_TRACK_MEDIAN 42
#define IDS_TRACK_PHOTO_ZONE 43
#define IDS_TRACK_LOCAL_ZONE 44
#define IDS_TRACK_NO_PHOTOS 45
#define IDS_TRACK_NO_TRACK 46
#define IDS_TRACK_BAD_NUMBER 47
#define IDS_TRACK_PICK_PHOTOS 48
#define IDS_TRACK_PICK_TRACK 49
#define IDS_TRACK_GPX_FILTER 50
#define IDS_TRACK_PHOTO_FILTER 51
// The units of the settings dialog's gap list, each behind a number.
#define IDS_UNIT_SECONDS 52
#define IDS_UNIT_MINUTES 53
// Tag from a track's counts of one photo, beside their plurals (33, 34, 35, 40).
#define IDS_TRACK_NO_FIX_PHOTO 54
#define IDS_TRACK_CHOSEN_PHOTO 55
#define IDS_TRACK_FOLDER_PHOTO 56
#define IDS_TRACK_PHOTO_OF 57

// Icon group
#define IDI_APP_ICON 101

// Menus and the accelerator table
#define IDR_MAIN_MENU 102
#define IDR_DIALOG_MENU 129
#define IDR_MAIN_ACCEL 2
#define IDR_DESKTOP_MENU 130
#define IDR_RESULT_MENU 131

// Dialog templates
#define IDD_SETTINGS 102
#define IDD_FOLDER 103
#define IDD_ABOUT 105
#define IDD_ABOUT_WIDE 106
#define IDD_TRACK 107

// Commands
#define IDM_QUIT 40000
#define IDM_ABOUT 40002
#define IDM_SETTINGS 32773
#define IDM_DLG_OK 32779
#define IDM_DLG_CANCEL 32771
#define IDM_MANUAL 40003
#define IDM_OPEN_COPY 40010
#define IDM_OPEN_FOLDER 40011
#define IDM_SHOW_MAP 40012
#define IDM_COPY_POSITION 40013
#define IDM_TAG_FROM_TRACK 40014

// Controls
#define IDC_STATIC 65535
#define IDC_START_STOP 123
#define IDC_SETTINGS_BUTTON 124
#define IDC_RESULT_TABLE 125
#define IDC_RESULT_TOTALS 126
#define IDC_SOURCE_DIR 1002
#define IDC_DEST_DIR 1003
#define IDC_COM_PORT 1004
#define IDC_BAUD_RATE 1005
#define IDC_BROWSE_SOURCE 1008
#define IDC_BROWSE_DEST 1009
#define IDC_FOLDER_TREE 1012
#define IDC_FOLDER_SCROLL 1015
#define IDC_ABOUT_RECEIVER 1016
#define IDC_ABOUT_SUMMARY 1017
#define IDC_PHOTO_FILES 1030
#define IDC_SIDECAR_NAME 1031
#define IDC_SIDECAR_READERS 1032
#define IDC_MAX_GAP 1033
// Tag from a track; its Close is the dialog's Cancel, which Escape and the close button send.
#define IDC_TRACK_CLOSE 2
#define IDC_TRACK_TAG 1050
#define IDC_TRACK_PHOTOS 1051
#define IDC_TRACK_PHOTOS_WHAT 1052
#define IDC_TRACK_FILES 1053
#define IDC_TRACK_FOLDER 1054
#define IDC_TRACK_GPX 1055
#define IDC_TRACK_BROWSE 1056
#define IDC_TRACK_OFFSET 1057
#define IDC_TRACK_OFFSET_WHY 1058
#define IDC_TRACK_GAP 1059
#define IDC_TRACK_PREVIEW 1060
#define IDC_TRACK_PROGRESS 1061
#define IDC_ABOUT_ICON 201
#define IDC_ABOUT_VERSION 202
#define IDC_ABOUT_LICENSE 203
#define IDC_ABOUT_HOMEPAGE 204

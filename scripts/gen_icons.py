#!/usr/bin/python3
"""Writes app/generated/icon_table.inc: the interface icon names with the glyph that draws each.

Not run by the build. Run it after changing NAMES or the icon font:
    /usr/bin/python3 scripts/gen_icons.py
It reads the code points from the CSS of Debian's fonts-material-design-icons-iconfont (the font
the build bundles) and needs nothing else.

Each name maps to a published glyph name. The bundled font has only the regular style, so a
style suffix (_outlined, _rounded, _sharp) takes the regular glyph's own outline form where the
font has one (name_outline, name_border), else the regular glyph. The iOS-style glyphs and a few
glyphs missing from the font are drawn by the look-alikes in LOOK_ALIKES.
"""
import re
import sys

CSS = "/usr/share/fonts-material-design-icons-iconfont/css/material-design-icons.css"
OUT = "app/generated/icon_table.inc"
IOS = True

# Glyphs the bundled font lacks, with the look-alike that stands in.
LOOK_ALIKES = {
    # iOS-style glyphs
    "arrowshape_turn_up_right": "shortcut",
    "arrowshape_turn_up_right_fill": "forward",
    "chevron_up": "keyboard_arrow_up",
    "dot_square": "fiber_manual_record",
    "pin_slash": "do_not_disturb_on",
    "star": "star",
    "star_slash": "star_border",
    "xmark_seal": "new_releases",
    # missing from the regular Material Design set
    "edit_document": "edit_note",
    "money_bag": "savings",
}

# name, glyph[, IOS]; "=other" draws the glyph of another name.
NAMES = [
    ('add', 'add'),
    ('add_contact', 'person_add_alt_outlined'),
    ('all_messages', 'mark_chat_unread_outlined'),
    ('allowed', 'check'),
    ('announcement_group', 'groups_outlined'),
    ('appearance', 'brush_outlined'),
    ('archive', 'archive_outlined'),
    ('arrow_back', 'arrow_back_outlined'),
    ('arrow_down', 'arrow_downward_outlined'),
    ('arrow_forward', 'arrow_forward_outlined'),
    ('arrow_up', 'arrow_upward_outlined'),
    ('attachments', 'attach_file_outlined'),
    ('audio', 'mic_outlined'),
    ('audio_call', 'local_phone_outlined'),
    ('audio_call_solid', 'local_phone'),
    ('back_10seconds', 'replay_10'),
    ('back_30seconds', 'replay_30'),
    ('backup', 'shield_outlined'),
    ('block_user', 'block_outlined'),
    ('bluetooth', 'bluetooth'),
    ('bluetooth_connected', 'bluetooth_connected'),
    ('bluetooth_disabled', 'bluetooth_disabled'),
    ('bookmark', 'bookmark_outlined'),
    ('broadcast', 'hive'),
    ('browser', 'open_in_browser_outlined'),
    ('camera', 'camera_alt_outlined'),
    ('camera_fill', 'camera_alt'),
    ('center_location', 'location_searching_outlined'),
    ('chats', 'chat_bubble'),
    ('checkmark', 'check'),
    ('checkmark_circle', 'check_circle_outline'),
    ('checkmark_circle_solid', 'check_circle'),
    ('chevron_back', 'keyboard_arrow_left_outlined'),
    ('chevron_down', 'keyboard_arrow_down_outlined'),
    ('chevron_forward', 'keyboard_arrow_right_outlined'),
    ('chevron_up', 'chevron_up', IOS),
    ('clear', 'clear'),
    ('close', 'close'),
    ('close_x', 'close'),
    ('comment', 'comment'),
    ('contact', 'contact_page_outlined'),
    ('contacts', 'contacts_outlined'),
    ('copy', 'content_copy_outlined'),
    ('crop_image', 'crop_outlined'),
    ('debug', 'bug_report_outlined'),
    ('delete', 'delete_outline'),
    ('delete_text', 'backspace_outlined'),
    ('device_desktop', 'desktop_windows'),
    ('device_desktop_mac', 'desktop_mac'),
    ('device_laptop', 'laptop_windows'),
    ('device_laptop_mac', 'laptop_mac'),
    ('device_phone', 'phone_android'),
    ('device_phone_mac', 'phone_iphone_outlined'),
    ('device_tablet', 'tablet_android'),
    ('device_tablet_mac', 'tablet_mac'),
    ('dismiss_admin', 'star_slash', IOS),
    ('done', 'check'),
    ('double_checkmark', 'check'),
    ('download', 'cloud_download_outlined'),
    ('download_partial', 'cloud_download'),
    ('edit', 'edit'),
    ('edited', 'edit_document'),
    ('emoji_entry', 'emoji_emotions_outlined'),
    ('emoji_entry_selected', 'emoji_emotions'),
    ('error', 'error_outline'),
    ('export', 'import_export_outlined'),
    ('extension', 'extension'),
    ('extension_off', 'extension_off_outlined'),
    ('extension_outlined', 'extension_outlined'),
    ('failed', 'close'),
    ('faq', 'list_alt_outlined'),
    ('feeds', 'rss_feed_outlined'),
    ('file', 'file_present_outlined'),
    ('fingerprint', 'fingerprint_outlined'),
    ('flagged', 'flag'),
    ('folder', 'folder_open_outlined'),
    ('forbidden', 'clear'),
    ('forward', 'arrowshape_turn_up_right', IOS),
    ('forward_10seconds', 'forward_10_outlined'),
    ('forward_30seconds', 'forward_30_outlined'),
    ('forward_solid', 'arrowshape_turn_up_right_fill', IOS),
    ('group', 'group_outlined'),
    ('help', 'help'),
    ('hide_deleted', 'delete_forever_outlined'),
    ('home', 'home_outlined'),
    ('hourglass', 'hourglass_top_outlined'),
    ('ideas', 'lightbulb_outline'),
    ('image', 'image_outlined'),
    ('info', 'info_outline'),
    ('info_solid', 'info'),
    ('invalid_attachment', 'block_outlined'),
    ('laptop', 'laptop'),
    ('leave_group', 'exit_to_app_outlined'),
    ('location', 'location_on_outlined'),
    ('lock', 'lock_outlined'),
    ('lock_solid', 'lock'),
    ('make_admin', 'star', IOS),
    ('manual', 'menu_book_outlined'),
    ('mark_read', 'mark_chat_read_outlined'),
    ('mark_unread', 'mark_chat_unread_outlined'),
    ('media', 'image_outlined'),
    ('menu', 'menu'),
    ('menu_circle', 'menu'),
    ('message_delivered', 'check_circle_outline'),
    ('message_exchanged', 'verified_outlined'),
    ('message_not_sent', 'access_time_outlined'),
    ('message_read', 'check_circle'),
    ('message_sent', 'check'),
    ('message_settings', 'settings_outlined'),
    ('messaging', 'chat_bubble_outline'),
    ('money_bag', 'money_bag'),
    ('more', 'keyboard_control_outlined'),
    ('mute', 'notifications_off_outlined'),
    ('mute_solid', 'notifications_off'),
    ('muted', 'notifications_off_outlined'),
    ('navigate_back', 'arrow_back'),
    ('navigate_forward', '=chevron_forward'),
    ('no_network', 'signal_wifi_off_outlined'),
    ('not_downloaded', 'cloud_off_outlined'),
    ('notifications', 'notifications'),
    ('offline', 'offline_bolt_outlined'),
    ('online_status', 'dot_square', IOS),
    ('palette', 'palette_outlined'),
    ('palette_solid', 'palette'),
    ('pause', 'pause_circle_outline'),
    ('person', 'person_outline'),
    ('person_solid', 'person'),
    ('phone', 'local_phone_outlined'),
    ('phone_solid', 'local_phone'),
    ('pin', 'push_pin_outlined'),
    ('pin_solid', 'push_pin'),
    ('play', 'play_circle_outlined'),
    ('profile_circled', 'account_circle'),
    ('question', 'question_mark'),
    ('record_audio', 'mic_outlined'),
    ('record_audio_disabled', 'mic_off_outlined'),
    ('refresh', 'refresh'),
    ('remove_member', 'person_remove_outlined'),
    ('replay', 'replay_outlined'),
    ('reply', 'reply'),
    ('retry', 'refresh_outlined'),
    ('save_to_camera_roll', 'download'),
    ('scan_qr_code', 'qr_code_scanner_outlined'),
    ('search', 'search'),
    ('select', 'check_circle_outlined'),
    ('selected_color', 'circle'),
    ('self_destructing', 'air_outlined'),
    ('selfie', 'camera_front'),
    ('send', 'send_outlined'),
    ('send_solid', 'send_sharp'),
    ('settings', 'settings'),
    ('share', 'share_outlined'),
    ('show_deleted', 'delete_outline'),
    ('single_bubble', 'chat_bubble_outline'),
    ('single_bubble_solid', 'chat_bubble'),
    ('smiley', 'emoji_emotions_outlined'),
    ('sounds_and_notifications', 'volume_up_outlined'),
    ('star', 'star'),
    ('starred', 'star'),
    ('storage', 'storage'),
    ('support', 'support_outlined'),
    ('tasks', 'list_alt_outlined'),
    ('text', 'abc'),
    ('trash', 'delete_outlined'),
    ('trellan', 'eco'),
    ('undelete', 'restore_from_trash_outlined'),
    ('undo', 'undo_outlined'),
    ('unknown_trust', 'xmark_seal', IOS),
    ('unmute', 'notifications_active_outlined'),
    ('unmute_solid', 'notifications_active'),
    ('unpin', 'pin_slash', IOS),
    ('unread', 'mark_chat_unread'),
    ('unread_messages', 'mark_chat_unread'),
    ('unread_only', 'mark_chat_read_outlined'),
    ('unstar', 'star_border'),
    ('untrash', 'restore_from_trash_outlined'),
    ('untrusted', 'xmark_seal', IOS),
    ('upload', 'cloud_upload_outlined'),
    ('verified', 'verified'),
    ('video', 'video_file_outlined'),
    ('video_call', 'video_call_outlined'),
    ('video_call_solid', 'video_call'),
    ('voip_accept', 'check'),
    ('voip_decline', 'clear_outlined'),
    ('waiting', 'access_time_outlined'),
    ('waiting_solid', 'access_time'),
    ('warning', 'warning_amber_rounded'),
    ('waveform', 'graphic_eq_outlined'),
    ('zoom_in', 'zoom_in'),
    ('zoom_out', 'zoom_out'),
]


def codepoints():
    text = open(CSS, encoding="utf-8").read()
    found = {}
    for name, cp in re.findall(r"\.material-icons\.([a-z0-9_]+):before\s*\{\s*content:\s*\"\\([0-9a-fA-F]+)\"", text):
        found.setdefault(name, int(cp, 16))
    return found


def resolve(glyph, ios, cps):
    if ios or glyph in LOOK_ALIKES and glyph not in cps:
        glyph = LOOK_ALIKES[glyph]
    if glyph in cps:
        return cps[glyph]
    for suffix in ("_outlined", "_rounded", "_sharp"):
        if glyph.endswith(suffix):
            base = glyph[: -len(suffix)]
            candidates = [base]
            if suffix == "_outlined":
                candidates = [base + "_outline", base + "_border", base]
            for c in candidates:
                if c in cps:
                    return cps[c]
    if glyph in LOOK_ALIKES:
        return cps[LOOK_ALIKES[glyph]]
    raise SystemExit("no glyph for " + glyph)


def main():
    cps = codepoints()
    table = {}
    for entry in NAMES:
        name, glyph = entry[0], entry[1]
        ios = len(entry) > 2
        if not glyph.startswith("="):
            table[name] = resolve(glyph, ios, cps)
    for entry in NAMES:
        if entry[1].startswith("="):
            table[entry[0]] = table[entry[1][1:]]
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("// Generated by scripts/gen_icons.py; do not edit.\n")
        out.write("// name, code point in the bundled Material Icons font\n")
        for name in sorted(table):
            out.write('{u"%s", 0x%04X},\n' % (name, table[name]))
    print(len(table), "names")


if __name__ == "__main__":
    sys.exit(main())

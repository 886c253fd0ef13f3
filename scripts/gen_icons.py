#!/usr/bin/python3
"""Writes the icon tables from the icon fonts of the npm packages in node_modules:
app/generated/icon_table.inc, the interface icon names with the font and code point of the glyph
that draws each, and app/generated/outlined_icons.inc, every glyph of the outlined Material Icons
by its published name (the partner module's screens name their icons that way).

Not run by the build. Run it after changing NAMES or a pinned icon package (scripts/setup first):
    /usr/bin/python3 scripts/gen_icons.py

A glyph is named by its published name: an unmarked name is a glyph of Material Icons, where a
suffix _outlined, _rounded or _sharp names the Outlined, Round or Sharp style of the glyph before
it; names marked IOS are glyphs of the iOS-style icon font (Framework7 Icons), which reaches its
glyphs through ligatures only: the build gives each the code point font_tools.ligature_code_point
names. The look-alikes stand in for the glyphs that the bundled fonts lack.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import font_tools  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGES = os.path.join(ROOT, "node_modules")
TABLE = os.path.join(ROOT, "app/generated/icon_table.inc")
OUTLINED = os.path.join(ROOT, "app/generated/outlined_icons.inc")
IOS = True

# The IconFont enumerators of app/ui/theme/bundled_fonts.h with the face each reads.
FONTS = {
    "materialIcons": "material-icons/iconfont/material-icons.woff2",
    "materialIconsOutlined": "material-icons/iconfont/material-icons-outlined.woff2",
    "materialIconsRound": "material-icons/iconfont/material-icons-round.woff2",
    "materialIconsSharp": "material-icons/iconfont/material-icons-sharp.woff2",
    "materialSymbolsOutlined": "@material-symbols/font-400/material-symbols-outlined.woff2",
    "ios": "framework7-icons/fonts/Framework7Icons-Regular.ttf",
}
STYLES = {"_outlined": "materialIconsOutlined", "_rounded": "materialIconsRound",
          "_sharp": "materialIconsSharp"}

# Glyphs given by code point rather than by name.
CODE_POINTS = {
    "money_bag": ("materialSymbolsOutlined", 0xF3EE),
}

# Glyphs the bundled fonts lack: glyph -> (font, glyph) of the look-alike that stands in. The
# pinned packages have every glyph of NAMES, so none is needed at present.
LOOK_ALIKES = {}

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


class Fonts:
    def __init__(self):
        self.fonts = {}
        self.names = {}
        self.code_points = {}
        for key, path in FONTS.items():
            font = font_tools.load(os.path.join(PACKAGES, path))
            self.fonts[key] = font
            self.names[key] = font_tools.ligatures(font)
            self.code_points[key] = font_tools.private_code_points(font)

    def code_point(self, key, glyph_name):
        """The code point of a published glyph name in a font, or None."""
        glyph = self.names[key].get(glyph_name)
        if glyph is None:
            return None
        if glyph in self.code_points[key]:
            return self.code_points[key][glyph]
        return font_tools.ligature_code_point(self.fonts[key], glyph)

    def has(self, key, code):
        return code in self.fonts[key].getBestCmap() or key == "ios"


def resolve(fonts, glyph, ios):
    if glyph in CODE_POINTS:
        key, code = CODE_POINTS[glyph]
        if not fonts.has(key, code):
            raise SystemExit("no U+%04X in %s" % (code, key))
        return key, code
    key, name = "ios" if ios else "materialIcons", glyph
    if not ios:
        for suffix, style in STYLES.items():
            if glyph.endswith(suffix):
                key, name = style, glyph[: -len(suffix)]
    code = fonts.code_point(key, name)
    if code is None and glyph in LOOK_ALIKES:
        key, name = LOOK_ALIKES[glyph]
        code = fonts.code_point(key, name)
    if code is None:
        raise SystemExit("no glyph for %s in %s: add a look-alike" % (glyph, key))
    return key, code


def main():
    fonts = Fonts()
    table = {}
    for entry in NAMES:
        name, glyph = entry[0], entry[1]
        if not glyph.startswith("="):
            table[name] = resolve(fonts, glyph, len(entry) > 2)
    for entry in NAMES:
        if entry[1].startswith("="):
            table[entry[0]] = table[entry[1][1:]]
    with open(TABLE, "w", encoding="utf-8") as out:
        out.write("// Generated by scripts/gen_icons.py; do not edit.\n")
        out.write("// icon name, icon font, code point\n")
        for name in sorted(table):
            key, code = table[name]
            out.write('{u"%s", IconFont::%s, 0x%04X},\n' % (name, key, code))
    outlined = {name: fonts.code_point("materialIconsOutlined", name)
                for name in fonts.names["materialIconsOutlined"]}
    with open(OUTLINED, "w", encoding="utf-8") as out:
        out.write("// Generated by scripts/gen_icons.py; do not edit.\n")
        out.write("// published glyph name, code point in Material Icons Outlined\n")
        for name in sorted(outlined):
            out.write('{u"%s", 0x%04X},\n' % (name, outlined[name]))
    print(len(table), "names,", len(outlined), "outlined glyphs")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The catalogue checker refuses broken texts (run by ctest as l10n.rules)."""

import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import check_l10n  # noqa: E402
import l10n_catalogue as cat  # noqa: E402


class CheckerRefusesBrokenTexts(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.data = pathlib.Path(self._dir.name) / "l10n"
        shutil.copytree(cat.DATA, self.data)

    def tearDown(self):
        self._dir.cleanup()

    def replace(self, language, key, origin, text):
        path = self.data / f"{language}.txt"
        lines = path.read_text(encoding="utf-8").split("\n")
        for i, line in enumerate(lines):
            if line.startswith(key + " "):
                lines[i] = f"{key} {origin} {cat.escape(text)}"
                break
        else:
            self.fail(f"{language} has no {key}")
        path.write_text("\n".join(lines), encoding="utf-8")

    def text(self, language, key):
        return next(e.text for e in cat.read_language(language, self.data) if e.key == key)

    def errors(self):
        report, _ = check_l10n.check(self.data)
        return report.errors

    def assertRefused(self, fragment):
        errors = self.errors()
        self.assertTrue(any(fragment in e for e in errors),
                        f"no error with {fragment!r} among {errors[:5]}")

    def test_the_committed_data_passes(self):
        self.assertEqual(self.errors(), [])

    def test_french_question_after_an_ordinary_space(self):
        self.replace("fr", "archiveChatTitle", "written", "Archiver la discussion ?")
        self.assertRefused("fr archiveChatTitle: '?' at 23 needs U+202F")

    def test_spanish_question_without_its_opening_mark(self):
        self.replace("es", "archiveChatTitle", "written", "Archivar el chat?")
        self.assertRefused('es archiveChatTitle: every "?" has its "¿"')
        # The listed questions go without it.
        self.replace("es", "archiveChatTitle", "written", "¿Archivar el chat?")
        self.replace("es", "muteFeedQuestion", "written", "Silenciar este canal?")
        self.assertFalse(any("archiveChatTitle" in e or "muteFeedQuestion" in e
                             for e in self.errors()))

    def test_stray_percent_sign(self):
        self.replace("es", "about", "written", "Acerca de la app al 100%")
        self.assertRefused('es about: a bare "%" stands only in')
        self.replace("it", "about", "written", "Informazioni 100% sull'app")
        self.assertRefused('it about: a bare "%" stands only in')

    def test_a_lost_placeholder(self):
        self.replace("es", "addGroupMemberConfirmDialogMessage", "written", "¿Añadir a '%s'?")
        self.assertRefused("es addGroupMemberConfirmDialogMessage: placeholders ['%s'] differ")

    def test_a_written_text_that_names_the_product_in_portuguese(self):
        self.replace("pt", "about", "written", "Sobre o mervo")
        self.assertRefused("pt about: names the product")

    def test_maker_settings_stand_only_where_their_rows_put_them(self):
        self.replace("es", "about", "written", "Acerca de {makerCompany}")
        self.assertRefused("es about: names ['makerCompany'] where no product setting stands")

    def test_czech_profile_key_explanation_is_one_paragraph_of_411_characters(self):
        text = self.text("cs", "rotateMyProfileKeyExplanation")
        broken = text.replace(". ", ".\n", 1)
        self.replace("cs", "rotateMyProfileKeyExplanation", "written", broken)
        self.assertRefused("cs rotateMyProfileKeyExplanation: is one paragraph")
        self.replace("cs", "rotateMyProfileKeyExplanation", "written", text + " Ano.")
        self.assertRefused("cs rotateMyProfileKeyExplanation: is one paragraph of 411 characters")

    def test_czech_product_word_and_address(self):
        self.replace("cs", "letsEnjoyOrvano", "written", "Nyní můžete s mervem bezpečně začít!")
        self.assertRefused('cs letsEnjoyOrvano: the product word stands unchanged, not "mervem"')
        self.replace("cs", "youLeft", "written", "Opustil jste tuto skupinu.")
        self.assertRefused("cs youLeft: the user is spoken of in the plural")

    def test_hungarian_endings_join_with_a_hyphen(self):
        self.replace("hu", "doctorLogsFooter", "written",
                     "A naplózás folytatásához újra kell indítani a mervot!")
        self.assertRefused('hu doctorLogsFooter: the product word stands unchanged, not "mervot"')
        self.replace("hu", "dismissGroupAdminConfirmDialogMessage", "written",
                     "Biztosan visszavonja '%s't adminnak a '%s' csoportban?")
        self.assertRefused("hu dismissGroupAdminConfirmDialogMessage: a case ending after an "
                           "inserted value joins with a hyphen")
        self.replace("hu", "about", "written", "Az alkalmazásr\u00f3l – õ")
        self.assertRefused('hu about: writes "ő" and "ű"')
        self.assertRefused("hu about: a dash is a hyphen between two spaces")

    def test_polish_spaces_address_and_product_word(self):
        self.replace("pl", "deleteMessage", "written", "Usuń\u00a0wiadomość")
        self.assertRefused("pl deleteMessage: holds the special space U+00A0")
        self.replace("pl", "letsEnjoyOrvano", "written", "Czy Pan chce zacząć z mervem?")
        self.assertRefused('pl letsEnjoyOrvano: the user is addressed informally, not as: "Pan"')
        self.assertRefused('pl letsEnjoyOrvano: the product word stands unchanged, not "mervem"')

    def test_slovak_quotation_marks_close(self):
        self.replace("sk", "adviceBatteryOptimizationsMessage", "written",
                     "Povoľte batériu bez obmedzení a vypnite „optimalizácie.")
        self.assertRefused("sk adviceBatteryOptimizationsMessage: every opening quotation mark "
                           "has its closing mark")
        self.replace("sk", "about", "written", "O aplikácii na 100%")
        self.assertRefused('sk about: a bare "%" stands only in')

    def test_greek_questions_end_with_the_greek_mark(self):
        self.replace("el", "archiveChatTitle", "written", "Αρχειοθέτηση συνομιλίας?")
        self.assertRefused('el archiveChatTitle: a question ends with ";" (U+003B), not U+003F')
        self.replace("el", "archiveChatTitle", "written", "Αρχειοθέτηση συνομιλίας\u037e")
        self.assertRefused('el archiveChatTitle: a question ends with ";" (U+003B), not U+037E')
        # Only the written texts: the fixed rows keep their own marks.
        self.replace("el", "archiveChatTitle", "written", "Αρχειοθέτηση συνομιλίας;")
        self.assertFalse(any("deleteChatMessage" in e for e in self.errors()))

    def test_the_product_is_named_where_english_names_it(self):
        self.replace("el", "appName", "written", "Όνομα εφαρμογής mervo")
        self.assertRefused("el appName: names the product exactly where its table's list does")

    def test_russian_letters_and_address(self):
        self.replace("ru", "about", "written", "О прилoжении і")
        self.assertRefused('ru about: holds the Ukrainian letter "і"')
        self.replace("ru", "evening", "written", "Вечёр")
        self.assertRefused('ru evening: writes "е" for "ё"')
        self.replace("ru", "deleteAccountDialogMessage", "written",
                     "Вы действительно хотите удалить Вашу учетную запись?")
        self.assertRefused('ru deleteAccountDialogMessage: "Вашу" is lower case inside a sentence')
        self.replace("ru", "appName", "written", "Название мерво")
        self.assertRefused('ru appName: the product word is spelt "мерво" only in the keys')

    def test_turkish_suffixes_join_with_an_apostrophe(self):
        self.replace("tr", "syncContactsDialogBody", "written",
                     "Kişilerinizden hangilerinin zaten mervoda olduğunu kontrol edelim.")
        self.assertRefused('tr syncContactsDialogBody: a suffix joins the product word or a value '
                           'with an apostrophe, not "mervod"')
        self.replace("tr", "sendAttachment", "written", "Ek dosya gönder")
        self.assertRefused('tr sendAttachment: an attachment is an "ataşman"')


if __name__ == "__main__":
    unittest.main()

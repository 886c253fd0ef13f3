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

    # One broken text per case: the language, the key, the text and what the checker says.
    LANGUAGE_RULE_CASES = [
        ("cs", "letsEnjoyOrvano", "Nyní můžete s mervem bezpečně začít!",
         'cs letsEnjoyOrvano: the product word stands unchanged, not "mervem"'),
        ("cs", "youLeft", "Opustil jste tuto skupinu.",
         "cs youLeft: the user is spoken of in the plural"),
        ("hu", "doctorLogsFooter", "A naplózás folytatásához újra kell indítani a mervot!",
         'hu doctorLogsFooter: the product word stands unchanged, not "mervot"'),
        ("hu", "dismissGroupAdminConfirmDialogMessage",
         "Biztosan visszavonja '%s't adminnak a '%s' csoportban?",
         "hu dismissGroupAdminConfirmDialogMessage: a case ending after an inserted value joins "
         "with a hyphen"),
        ("hu", "evening", "Este – õ", 'hu evening: writes "ő" and "ű"'),
        ("hu", "evening", "Este – ő", "hu evening: a dash is a hyphen between two spaces"),
        ("pl", "deleteMessage", "Usuń\u00a0wiadomość",
         "pl deleteMessage: holds the special space U+00A0"),
        ("pl", "letsEnjoyOrvano", "Czy Pan chce zacząć?",
         'pl letsEnjoyOrvano: the user is addressed informally, not as: "Pan"'),
        ("pl", "letsEnjoyOrvano", "Teraz możesz zacząć z mervem!",
         'pl letsEnjoyOrvano: the product word stands unchanged, not "mervem"'),
        ("sk", "adviceBatteryOptimizationsMessage",
         "Povoľte batériu bez obmedzení a vypnite „optimalizácie.",
         "sk adviceBatteryOptimizationsMessage: every opening quotation mark has its closing mark"),
        ("sk", "evening", "Večer na 100%", 'sk evening: a bare "%" stands only in'),
        ("el", "archiveChatTitle", "Αρχειοθέτηση συνομιλίας?",
         'el archiveChatTitle: a question ends with ";" (U+003B), not U+003F'),
        ("el", "archiveChatTitle", "Αρχειοθέτηση συνομιλίας\u037e",
         'el archiveChatTitle: a question ends with ";" (U+003B), not U+037E'),
        ("el", "appName", "Όνομα εφαρμογής mervo",
         "el appName: names the product exactly where its table's list does"),
        ("ru", "evening", "Вечер і", 'ru evening: holds the Ukrainian letter "і"'),
        ("ru", "evening", "Вечёр", 'ru evening: writes "е" for "ё"'),
        ("ru", "deleteAccountDialogMessage",
         "Вы действительно хотите удалить Вашу учетную запись?",
         'ru deleteAccountDialogMessage: "Вашу" is lower case inside a sentence'),
        ("ru", "appName", "Название мерво",
         'ru appName: the product word is spelt "мерво" only in the keys'),
        ("tr", "syncContactsDialogBody",
         "Kişilerinizden hangilerinin zaten mervoda olduğunu kontrol edelim.",
         "tr syncContactsDialogBody: a suffix joins the product word or a value with an "
         'apostrophe, not "mervod"'),
        ("tr", "sendAttachment", "Ek dosya gönder", 'tr sendAttachment: an attachment is an "ataşman"'),
        ("tr", "evening", "Akşam %100", 'tr evening: a bare "%" stands only in'),
        ("uk", "evening", "Вечір ы", 'uk evening: holds the Russian letter "ы"'),
        ("uk", "firstname", "Ім\u2019я",
         "uk firstname: the apostrophe inside words is U+0027, not U+2019"),
        ("uk", "quitMervo", "Вийти з mervo", 'uk quitMervo: spells the product "мерво"'),
    ]

    def test_language_rules_refuse_broken_texts(self):
        # Cases on different keys share one checker run; a key's second case waits for the next.
        pending = list(self.LANGUAGE_RULE_CASES)
        while pending:
            shutil.rmtree(self.data)
            shutil.copytree(cat.DATA, self.data)
            batch, later, keys = [], [], set()
            for case in pending:
                (later if case[:2] in keys else batch).append(case)
                keys.add(case[:2])
            for language, key, text, _ in batch:
                self.replace(language, key, "written", text)
            errors = self.errors()
            for language, key, text, fragment in batch:
                with self.subTest(language=language, key=key, text=text):
                    self.assertTrue(any(fragment in e for e in errors),
                                    f"no error with {fragment!r}")
            pending = later

if __name__ == "__main__":
    unittest.main()

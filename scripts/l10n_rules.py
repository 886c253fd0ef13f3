"""Rules of the twelve message tables beyond English, German and Swedish (used by check_l10n.py).

A rule that names keys or states a property of a whole table reports an error; a rule that
only gives a count prints the count beside the expected figure, for review.
"""

import collections
import re
import unicodedata

TWELVE = ["cs", "el", "es", "fr", "hu", "it", "pl", "pt", "ru", "sk", "tr", "uk"]

SAMPLES = {"chatBubbleSampleTextLeft", "chatBubbleSampleTextRight"}
IMAGE_QUALITY_DESCRIPTIONS = {"imageQualityLowDescription", "imageQualityStandardDescription"}
UNFORMATTED_PERCENT = "reallyDeleteAccountDialogMessage"
PERCENT_KEY = "progressAttachmentsProcessed"
# A single paragraph where English has two.
ONE_PARAGRAPH = {("cs", "rotateMyProfileKeyExplanation"), ("hu", "rotateMyProfileKeyExplanation")}

MAKER_KEYS = {
    "configurationErrorApplicationNotAuthorized": ["makerCompany"],
    "configurationErrorGrpcError": ["makerCompany"],
    "configurationErrorIllegalServer": ["makerCompany", "makerCompany"],
    "configurationErrorNetworkError": ["makerCompany"],
    "installWebviewMessage": ["webview2Url"],
}
# Who speaks in the media permission text: the company, its web domain or the maker's name.
MEDIA_MAKER = {"es": "makerDomain", "fr": "makerDomain", "it": "makerName", "pt": "makerName",
               "cs": "makerDomain", "hu": "makerDomain", "pl": "makerDomain", "sk": "makerDomain",
               "el": "makerCompany", "ru": "makerCompany", "tr": "makerCompany",
               "uk": "makerCompany"}

# Texts that read as in English, by the count of each table's Part.
SAME_AS_ENGLISH_COUNT = {"es": 40, "fr": 60, "it": 46, "pt": 33, "cs": 39, "pl": 44, "sk": 41, "el": 35, "ru": 25, "tr": 33, "uk": 20}
# Tables whose Part lists every text that reads as in English.
SAME_AS_ENGLISH_KEYS = {
    "cs": set("""accountID admin anonymousGroup anonymousUser audio chat chatBubbleShortSampleText
companyContacts contextMenuUnstar deviceCouplingStandaloneBusinessAccountNotPermitted
displayDateFormat displayHourFormat feedCategoryBusiness feedCategoryFinance fontSizeExtraLarge
fontSizeHuge fontSizeLarge fontSizeMedium fontSizeMediumLarge fontSizeMediumSmall fontSizeMicro
fontSizeMini fontSizeSmall mervoID ok progressProcessingChat recordVideo secondsPluralAbbr
secondsSingularAbbr sendLocationOfflineTitle statusIsOffline statusIsOnline takeSelfie title
tooltipOk video wifi""".split()),
    "hu": set("""accountID add admin anonymousGroup anonymousUser audio chat chatBubbleShortSampleText
companyContacts contextMenuInfo contextMenuPin contextMenuUnpin contextMenuUnstar
deviceCouplingStandaloneBusinessAccountNotPermitted displayDateFormat displayHourFormat doctor
feedCategoryBusiness feedCategoryLifestyle feedCategorySports feedCategoryTips fontSizeExtraLarge
fontSizeHuge fontSizeLarge fontSizeMedium fontSizeMediumLarge fontSizeMediumSmall fontSizeMicro
fontSizeMini fontSizeSmall hello imageQualityStandard mervoID mute off ok pinChat pinFeed
secondsPluralAbbr secondsSingularAbbr sendLocationOfflineTitle skip statusIsOffline statusIsOnline
takeSelfie title tooltipOk tooltipShowHidePinnedMessages tooltipUnmute unmute unpinChat unpinFeed
videoQualityStandard wifi""".split()),
    "pl": set("""aboutOrganization accountID anonymousGroup anonymousUser audio chatBubbleShortSampleText
companyContacts contextMenuInfo contextMenuUnstar deviceCouplingStandaloneBusinessAccountNotPermitted
displayDateFormat doctor faq feedCategoryNews fontSizeExtraLarge fontSizeHuge fontSizeLarge
fontSizeMedium fontSizeMediumLarge fontSizeMediumSmall fontSizeMicro fontSizeMini fontSizeSmall
forwardTo mervoID imageQualityStandard languageSettingsSystemLanguage media ok secondsPluralAbbr
secondsSingularAbbr sendLocationOfflineTitle status statusIsOffline statusIsOnline systemTheme
takeSelfie title tooltipMenu tooltipOk videoQualityStandard wifi""".split()),
    "sk": set("""aboutOrganization accountID anonymousGroup anonymousUser audio chat chatBubbleShortSampleText
companyContacts contextMenuPin deviceCouplingStandaloneBusinessAccountNotPermitted displayDateFormat
displayHourFormat doctor feedCategoryBusiness fontSizeExtraLarge fontSizeHuge fontSizeLarge
fontSizeMedium fontSizeMediumLarge fontSizeMediumSmall fontSizeMicro fontSizeMini fontSizeSmall
mervoID ok pinChat pinFeed progressProcessingChat recordVideo secondsPluralAbbr secondsSingularAbbr
sendLocationOfflineTitle statusIsOffline statusIsOnline takeSelfie title tooltipOk video
wifi""".split()),
    "el": set("""aboutOrganization anonymousGroup anonymousUser chatBubbleSampleTextLeft
chatBubbleSampleTextRight chatBubbleShortSampleText companyContacts
deviceCouplingStandaloneBusinessAccountNotPermitted displayDateFormat displayHourFormat
feedCategoryLifestyle feedCategorySports feedCategoryTips fontSizeExtraLarge fontSizeHuge
fontSizeLarge fontSizeMedium fontSizeMediumLarge fontSizeMediumSmall fontSizeMicro fontSizeMini
fontSizeSmall mervoID ok secondsPluralAbbr secondsSingularAbbr sendLocationOfflineTitle
statusIsOffline statusIsOnline takeSelfie title tooltipOk wifi""".split()),
    "ru": set("""accountID anonymousGroup anonymousUser chatBubbleShortSampleText feedCategoryLifestyle
feedsTitle fontSizeExtraLarge fontSizeHuge fontSizeLarge fontSizeMedium fontSizeMediumLarge
fontSizeMediumSmall fontSizeMicro fontSizeMini fontSizeSmall mervoID notificationChannelFeeds ok
sendLocationOfflineTitle statusIsOffline title tooltipOk wifi""".split()),
    "tr": set("""aboutOrganization accountID anonymousGroup anonymousUser businessTenantDescription
chatBubbleShortSampleText companyContacts defaultTenantDescription
deviceCouplingStandaloneBusinessAccountNotPermitted displayHourFormat feedCategoryLifestyle
fontSizeExtraLarge fontSizeHuge fontSizeLarge fontSizeMedium fontSizeMediumLarge fontSizeMediumSmall
fontSizeMicro fontSizeMini fontSizeSmall mervoID groupTypeChannel ok recordVideo secondsPluralAbbr
secondsSingularAbbr takeSelfie title tooltipOk video wifi""".split()),
    "uk": set("""accountID anonymousGroup anonymousUser chatBubbleShortSampleText displayDateFormat
displayHourFormat fontSizeExtraLarge fontSizeHuge fontSizeLarge fontSizeMedium fontSizeMediumLarge
fontSizeMediumSmall fontSizeMicro fontSizeMini fontSizeSmall mervoID title wifi""".split()),
}
# The location page's attribution and its call to move the pin read alike in every language.
for _listed in SAME_AS_ENGLISH_KEYS.values():
    _listed |= {"locationDefaultLicence", "locationMoveToCurrentPosition"}

CONVERSION = re.compile(r"%([-+#0 ]*)(\d*)((?:\.\d+)?)([A-Za-z%])?")
TYPOGRAPHIC_QUOTES = "\u201c\u201d\u2018\u2019"


class Findings:
    def __init__(self, report, language):
        self.report = report
        self.language = language

    def error(self, key, message):
        self.report.error(f"{self.language} {key}: {message}" if key else
                          f"{self.language}: {message}")

    def count(self, what, got, expected):
        mark = "" if got == expected else "  <- review"
        self.report.note(f"count: {self.language} {what}: {got} (expected {expected}){mark}")


def value_conversions(text):
    values, percents, bare = [], 0, 0
    for match in CONVERSION.finditer(text):
        flags, width, precision, letter = match.groups()
        if letter is None:
            bare += 1
        elif letter == "%" and not (flags or width or precision):
            percents += 1
        elif letter in "sd" and not (flags or width or precision):
            values.append("%" + letter)
        else:
            bare += 1  # an unknown conversion is a stray "%" too
    return values, percents, bare


def shared_rules(language, entries, english, find, complete):
    by_key = {e.key: e for e in entries}
    for e in entries:
        if e.origin == "pending":
            continue  # the English text stands in
        text, key = e.text, e.key
        en = english[key]
        if text[:1].isspace():
            find.error(key, "begins with white space")
        for ch, name in (("\r", "a carriage return"), ("\t", "a tab")):
            if ch in text:
                find.error(key, f"holds {name}")
        if "  " in text:
            find.error(key, "holds two blanks in a row")
        if unicodedata.normalize("NFC", text) != text:
            find.error(key, "is not in Unicode NFC")
        if key in SAMPLES:
            if not text.endswith("\n\n"):
                find.error(key, "a Markdown sample ends in a blank line")
        elif text != text.rstrip():
            find.error(key, "ends in white space")
        breaks, en_breaks = text.count("\n"), en.count("\n")
        if (language, key) in ONE_PARAGRAPH:
            if breaks:
                find.error(key, "is one paragraph")
        elif breaks != en_breaks:
            find.error(key, f"{breaks} line breaks, English has {en_breaks}")
        # Placeholders
        if key == UNFORMATTED_PERCENT:
            if re.search(r"%[sd]", text):
                find.error(key, "is shown unformatted and holds no placeholder")
            if "%" not in text and language != "cs":
                find.error(key, "needs its percent sign")
            continue
        values, percents, bare = value_conversions(text)
        en_values, _, _ = value_conversions(en)
        if values != en_values:
            find.error(key, f"placeholders {values} differ from English {en_values}")
        if key == PERCENT_KEY:
            if percents != 1:
                find.error(key, 'holds "%%" once')
        elif percents:
            find.error(key, '"%%" stands only in ' + PERCENT_KEY)
        if bare:
            find.error(key, 'a bare "%" stands only in ' + UNFORMATTED_PERCENT)
        # Maker tokens
        expected = MAKER_KEYS.get(key)
        if key == "adviceMediaPermissionMessage":
            expected = [MEDIA_MAKER[language]] if language in MEDIA_MAKER else None
        tokens = re.findall(r"\{([A-Za-z0-9]+)\}", text)
        if expected is not None:
            if tokens != expected:
                find.error(key, f"names {tokens}, expected {expected}")
        elif expected is None and tokens:
            find.error(key, f"names {tokens} where no product setting stands")
        if "Mervo" in text and e.origin != "fixed" and not (
                language == "fr" and key == "mobilePhoneNumberDisclaimer"):
            find.error(key, '"Mervo" with a capital stands only in fixed texts')
    for key in IMAGE_QUALITY_DESCRIPTIONS:
        if key in by_key and by_key[key].origin != "pending" and "%" in by_key[key].text:
            find.error(key, "names the pixel size alone")
    if not complete:
        return
    same = [e.key for e in entries if e.text == english[e.key]]
    for e in entries:
        if (e.text == english[e.key]) != (e.origin == "same-as-en"):
            if e.origin == "same-as-en":
                find.error(e.key, "marked same-as-en but differs from English")
            else:
                find.error(e.key, "reads as in English but its table does not list it so")
    if language in SAME_AS_ENGLISH_COUNT:
        find.count("texts as in English", len(same), SAME_AS_ENGLISH_COUNT[language])
    listed = SAME_AS_ENGLISH_KEYS.get(language)
    if listed is not None:
        for key in sorted(listed - set(same)):
            find.error(key, "its table lists it as the English text, but it differs")
        for key in sorted(set(same) - listed):
            find.error(key, "reads as in English, but its table does not list it")
    # Keys that share one English text share one written text.
    groups = collections.defaultdict(list)
    for e in entries:
        if e.origin == "written":
            groups[english[e.key]].append(e)
    for group in groups.values():
        texts = {e.text for e in group}
        if len(texts) > 1:
            find.error(group[0].key, "shares its English text with " +
                       ", ".join(e.key for e in group[1:]) + " but not its text")


# --- Spanish -----------------------------------------------------------------------------------

ES_QUESTION_WITHOUT_OPENING = {
    "deleteMessageMessageAll", "dismissGroupAdminConfirmDialogMessage", "muteFeedQuestion",
    "reallyDeleteAccount", "reallyDeleteAccountDialogTitle", "resetAllToDefaultsMessage",
    "resetAllToGlobalsMessage", "unmuteFeedQuestion"}
ES_EXCLAMATION_WITHOUT_OPENING = {
    "backupRestoreFailedMessage", "configurationErrorIllegalServer", "couplingCanceledMessage",
    "disablePasscodeSuccessMessage", "enablePasscodeMessage", "error_couldNotSaveContactMessage",
    "letsEnjoyOrvano", "welcomeMessage"}
ES_LOWER_CASE = {
    "accountID", "adviceContactsPermissionMessage", "installWebviewMessage", "mervoContact",
    "mervoID", "sendMervoContact", "title", "minutesPlural", "minutesPluralAbbr",
    "minutesSingular", "minutesSingularAbbr", "secondsPlural", "secondsPluralAbbr",
    "secondsSingular", "secondsSingularAbbr", "stringListTwoEntriesAnd",
    "stringListMoreThanTwoEntriesAnd", "displayHourFormat", "attachmentFile", "defaultBrowser",
    "internalBrowser", "mervoAccount", "moreThanThreeMembers", "imageQualityLow",
    "videoQualityLow"}
ES_THREE_DOTS = {"backupRestoreProcessMessage", "showTypingIndicators"}
ES_MIXED = {
    "accountCreationSuccessFullMessage": ["Tu nueva cuenta", "puede configurarla"],
    "attachmentRequiresDescriptionsMessage": ["Tienes", "Desea"],
    "discardChangesMessage": ["Tienes", "Desea"],
    "initialQuestion": ["pruebas", "debes", "tienes", "tu cuenta", "podrá familiarizarse",
                        "conserva su"],
    "maxDevicesReached": ["debes", "Ha alcanzado", "su cuenta"],
    "mobilePhoneNumberDisclaimer": ["tu número", "autorizas", "enviarte", "su país",
                                    "regístrese"],
    "noIdentificationMessage": ["tus amigos", "encontrarte", "tu ID", "le permite",
                                "introduzca", "sus amigos", "encontrarle"],
    "rotateMyProfileKeyMessage": ["tu clave de perfil", "su perfil"],
    "sendLocationOfflineMessage": ["estás", "puedes", "tu propia ubicación", "vuelvas", "Desea"],
    "sendMessageStatusNotAllowedGroup": ["Consulta", "No tiene permiso"],
    "sendReadReceiptsExplanation": ["verás", "Vea y comparta"],
}
ES_OPENINGS = {"initialQuestion": "IMPORTANTE:", "error_couldNotSaveContactMessage": "ERROR CRÍTICO:"}
ES_USTED = set("""accept accountConfirmationFailedMessage accountNotFoundMessage addNewDeviceScanCode
adviceBluetoothPermissionMessage adviceCameraPermissionMessage adviceLocationPermissionMessage
adviceMicrophonePermissionMessage allowedChatPartnersExplanation
allowedGroupInvitationSendersExplanation alreadyHaveAnAccount attachmentDecryptionErrorMsg
authAndroidBiometricSetupStrong authAndroidBiometricSetupWeak authAndroidBiometricUseStrong
authAndroidBiometricUseWeak authBiometricSetupStrong authBiometricSetupWeak authBiometricUseStrong
authBiometricUseWeak authMacOsBiometricUseFaceId authiOSBiometricUseFaceId backupChooseArchive
backupEnterPasswordMessage backupRestoreEnterPasswordMessage backupRestorePassword
backupRestoreProcessMessage call chatPartnerPrivacyExplanation clientTooOldMessage
configurationErrorApplicationNotAuthorized configurationErrorGrpcError
configurationErrorIllegalServer configurationErrorNetworkError confirmationCodeNotResent
confirmingAccountMessage contact contextMenuSelect continueButtonTitle couplingAcceptedMessage
couplingAddNewDeviceAccount couplingAddNewDeviceEnterCode couplingAddingNewDevice
couplingApplicationErrorMessage couplingCode couplingConfirmCouplingOnExistingDeviceMessage
couplingConfirmFingerprintButtonTitle couplingErrorCanceled couplingErrorInvalidTan
couplingErrorNetworkError couplingErrorNoKek couplingErrorOther couplingNetworkErrorMessage
couplingSuccessMessageOldDevice couplingSyncFailedMessage create customerSupportExplanation
databaseCorruptedErrorMessage deleteContactDialogMessage deletedChatBody
disablePasscodeFailedMessage emailAddressAlreadyUsedMessage
emailAddressPendingConfirmationMessage enterCode enterCouplingTanMessage enterEmailAddress
enterEmailConfirmationCode enterMervoID enterMobilePhoneNumber enterPasswordMessage
enterPhoneConfirmationCode error_couldNotSaveContactMessage fileReadErrorMessage
installWebviewMessage invalidEmailAddressMessage invalidMobilePhoneNumberMessage
loadFromServerErrorMessage missingAttachmentMsg mobilePhoneNumberAlreadyUsedMessage
mobilePhoneNumberPendingConfirmationMessage noContactsFoundMessage noNetwork
ongoingProgressStayButtonText overwriteAccountMessage passwordChangedMessage
passwordNotChangedMessage resendCode retrievingConfigurationFromServer rotate
saveContactToAbMessage scanFingerPrintSuccessMessage scanInvitationSuccess screenlockMessage
select selectChatMessage selectContactMessage selectLocation selectLocationToSend
selectSettingsMessage sendMessageStatusBadRequest sendMessageStatusForbiddenPrivate
sendMessageStatusNotAllowedPrivate sendMessageStatusNotFound sendMessageStatusTooNoComprende
setNewPasswordMessage setPasscodeFailed setPasscodeSuccess startCallMessage
startConferenceMessage subscribeToFeed tooManyPicturesSelectedMessage unknownMessageFormat
unknownServerErrorMessage useShiftToSendMessage verify voipAccept voipSettingsExplanation
welcomeMessage you youTheCurrentUser yourCountry yourEmailAddress yourMobilePhoneNumber""".split())
ES_TU_WORDS = re.compile(r"\b(tú|tu|tus|te|puedes|quieres)\b", re.IGNORECASE)


def spanish_rules(entries, english, find):
    for e in entries:
        key, text = e.key, e.text
        if key == "unknownMessageFormat":
            continue
        for close, opening, exceptions in (("?", "¿", ES_QUESTION_WITHOUT_OPENING),
                                           ("!", "¡", ES_EXCLAMATION_WITHOUT_OPENING)):
            if key in exceptions:
                if opening in text:
                    find.error(key, f'ends in "{close}" without "{opening}"')
            elif text.count(close) != text.count(opening):
                find.error(key, f'every "{close}" has its "{opening}"')
        if any(q in text for q in TYPOGRAPHIC_QUOTES):
            find.error(key, "holds typographic quotes")
        if "..." in text and key not in ES_THREE_DOTS | {"chatBubbleSampleTextLeft"}:
            find.error(key, 'writes the ellipsis as "…"')
        if " …" in text and key != "chatBubbleSampleTextLeft":
            find.error(key, '"…" follows the last word directly')
        first = next((c for c in text if c.isalpha()), None)
        if first and text[0].isalpha():
            if key in ES_LOWER_CASE and not first.islower():
                find.error(key, "begins in lower case")
            if key not in ES_LOWER_CASE and not first.isupper():
                find.error(key, "begins with a capital")
        if re.search(r"\b[Ss]olo\b", text):
            find.error(key, '"sólo" carries its accent')
        if re.search(r"\b[Vv]ideo(?!conferencia)", text):
            find.error(key, '"vídeo" carries its accent')
        if re.search(r"\be-?mail\b", text, re.IGNORECASE):
            find.error(key, 'e-mail is "correo electrónico"')
        for word in ES_MIXED.get(key, []):
            if word not in text:
                find.error(key, f'holds "{word}"')
        opening = ES_OPENINGS.get(key)
        if opening and not text.startswith(opening):
            find.error(key, f'opens with "{opening}"')
        if key in ES_USTED and key not in ES_MIXED and e.origin == "written":
            match = ES_TU_WORDS.search(text)
            if match:
                find.report.note(f"review: es {key} is an usted row but says {match.group(0)!r}")


# --- French ------------------------------------------------------------------------------------

NNBSP, NBSP = "\u202f", "\u00a0"
FR_NBSP_COLON = {"backupCurrentBackup", "configurationErrorGrpcError",
                 "couplingErrorApplicationError", "receivedOnDateTime"}
FR_PLAIN_SPACE = {("adviceBatteryOptimizationsTitle", ":"), ("doctorLogsFooter", "!")}
FR_SINGLE_QUOTES = {"configurationErrorGrpcError", "emptyChatListMessage",
                    "enterCouplingTanMessage", "notificationsOnlyWhenMentionedExplanation",
                    "resetAppearanceSettingsToGlobal", "sendMessageStatusBadRequest",
                    "showTypingIndicators", "useShiftToSendMessageOffDescription"}
FR_GUILLEMETS = {"adviceBatteryOptimizationsMessage", "deleteMessageMessageAll",
                 "gotoForwardChatQuestion", "rotateMyProfileKeyExplanation"}
FR_INFORMAL = {"adviceBatteryOptimizationsMessage", "deleteOnAllDevicesOnExplanation",
               "doctorFilesFooter", "doctorLogsFooter", "doctorPermissionsFooter",
               "doctorSubtitle", "invalidEmailAddressMessage", "letsEnjoyOrvano",
               "messageRetentionDurationExplanation", "rotateMyProfileKeyExplanation",
               "syncChatReadStatusOffDescription", "syncChatReadStatusOnDescription",
               "tryAgain", "youLeft"}
FR_ACCOUPLEMENT = {"couplingApplicationErrorMessage", "couplingCanceledMessage",
                   "couplingSuccessTitle"}
FR_THREE_DOTS = {"backupRestoreProcessMessage", "showTypingIndicators"} | SAMPLES
FR_TU_WORDS = re.compile(r"\b(tu|ton|ta|tes|toi|t')\b", re.IGNORECASE)


def _french_space_before(text, index):
    return text[index - 1] if index > 0 else ""


def french_rules(entries, english, find):
    ellipses = 0
    couplage = 0
    for e in entries:
        key, text = e.key, e.text
        for i, ch in enumerate(text):
            if ch not in "?!:":
                continue
            before = _french_space_before(text, i)
            after = text[i + 1:i + 2]
            if ch == ":" and (after == "/" or (before.isdigit() and after.isdigit())):
                continue  # addresses and "1:1"
            if key == "initialQuestion" and text.startswith("IMPORTANT:") and i == 9:
                continue
            if key == "unknownMessageFormat" and i < 2:
                continue
            if ch in "!?" and before in "!?":
                continue  # the second mark of "!!" follows the first
            if ch == ":" and key in FR_NBSP_COLON:
                expected = NBSP
            elif (key, ch) in FR_PLAIN_SPACE:
                expected = " "
            else:
                expected = NNBSP
            if before != expected:
                find.error(key, f'{ch!r} at {i} needs U+{ord(expected):04X} before it')
        if ";" in text:
            find.error(key, 'holds ";"')
        if any(q in text for q in "\u201c\u201d\u2018"):
            find.error(key, "holds typographic quotes")
        if key.startswith("doctor"):
            if "'" in text:
                find.error(key, "writes its apostrophes as U+2019")
        else:
            if "\u2019" in text:
                find.error(key, "writes its apostrophes as U+0027")
            unquoted = text.replace("'%s'", "%s")  # inserted names carry their row's own marks
            quotes = [i for i, ch in enumerate(unquoted) if ch == "'" and not (
                0 < i < len(unquoted) - 1 and unquoted[i - 1].isalpha()
                and unquoted[i + 1].isalpha())]
            if quotes and key not in FR_SINGLE_QUOTES and e.origin != "fixed":
                find.error(key, "quotes with straight double quotes")
        if ("«" in text or "»" in text) and key not in FR_GUILLEMETS and e.origin != "fixed":
            find.error(key, "uses no guillemets")
        if "« " not in text and "«" in text or "»" in text and " »" not in text:
            find.error(key, "an ordinary space stands inside each guillemet")
        if "…" in text:
            ellipses += 1
            if " …" in text and key != "confirmingAccountMessage":
                find.error(key, '"…" follows the last word directly')
        if "..." in text and key not in FR_THREE_DOTS:
            find.error(key, 'writes the ellipsis as "…"')
        if "accouplement" in text.lower() and key not in FR_ACCOUPLEMENT:
            find.error(key, 'the coupling is "couplage" here')
        if key in FR_ACCOUPLEMENT and "accouplement" not in text.lower():
            find.error(key, 'the coupling is "accouplement" here')
        if "Appairage" in text and key != "couplingCanceledTitle":
            find.error(key, '"Appairage" stands only in couplingCanceledTitle')
        if "couplage" in text.lower():
            couplage += 1
        if key not in FR_INFORMAL and e.origin == "written":
            match = FR_TU_WORDS.search(text)
            if match:
                find.report.note(f"review: fr {key} is formal but says {match.group(0)!r}")
    if len(entries) == 1061:
        find.count('texts with "…"', ellipses, 11)
        find.count('texts with "couplage"', couplage, 8)


# --- Italian and Portuguese --------------------------------------------------------------------

def product_named_only_in_fixed_texts(entries, find):
    for e in entries:
        if e.origin == "written" and "mervo" in e.text.lower():
            find.error(e.key, "names the product; only the fixed texts do")


# "arquivo" is an archive in Portugal too, so only the unambiguous words count.
PT_BRAZILIAN = re.compile(r"\b(celular|contatos?|você|usuários?|tela)\b", re.IGNORECASE)


def portuguese_rules(entries, english, find):
    product_named_only_in_fixed_texts(entries, find)
    for e in entries:
        if e.origin == "written":
            match = PT_BRAZILIAN.search(e.text)
            if match:
                find.error(e.key, f'European Portuguese: not "{match.group(0)}"')


def italian_rules(entries, english, find):
    product_named_only_in_fixed_texts(entries, find)


# --- Helpers of the Central European, Greek, Cyrillic and Turkish tables ---------------------

def product_word_uninflected(entries, find, allowed=()):
    """The product word stands unchanged: "mervo" or "mervo2", and no letter joins it."""
    for e in entries:
        for match in re.finditer(r"merv[^\W_]*", e.text, re.IGNORECASE):
            word = match.group(0)
            if word.lower() not in ("mervo", "mervo2") and (e.key, word) not in allowed:
                find.error(e.key, f'the product word stands unchanged, not "{word}"')


def marks_only_in(entries, find, marks, keys, what):
    """The marks stand in the listed keys and in no other text."""
    by_key = {e.key: e for e in entries}
    for e in entries:
        if any(m in e.text for m in marks) and e.key not in keys:
            find.error(e.key, f"{what} stand only in {', '.join(sorted(keys))}")
    for key in keys:
        if key in by_key and not any(m in by_key[key].text for m in marks):
            find.error(key, f"holds {what}")


def ellipsis_rules(entries, find, three_dots, space_before=()):
    for e in entries:
        if "..." in e.text and e.key not in three_dots:
            find.error(e.key, 'writes the ellipsis as "…"')
        if " …" in e.text and e.key not in space_before:
            find.error(e.key, '"…" follows the last word directly')


def words_absent(entries, find, pattern, what, keys=None, exceptions=()):
    for e in entries:
        if keys is not None and e.key not in keys:
            continue
        if e.key in exceptions:
            continue
        match = pattern.search(e.text)
        if match:
            find.error(e.key, f'{what}: "{match.group(0)}"')


def wording_kept(e, find, fragments=None, openings=None, endings=None):
    """The text holds the given fragments, opens and ends as given."""
    for fragment in (fragments or {}).get(e.key, []):
        if fragment not in e.text:
            find.error(e.key, f'holds "{fragment}"')
    opening = (openings or {}).get(e.key)
    if opening and not e.text.startswith(opening):
        find.error(e.key, f'opens with "{opening}"')
    ending = (endings or {}).get(e.key)
    if ending and not e.text.endswith(ending):
        find.error(e.key, f'ends with "{ending}"')


def quoted_names_count(entries, find, double, single):
    """Texts that cite a name in straight double or single quotes (inserted values aside)."""
    doubles = sum(1 for e in entries if '"' in e.text.replace('"%s"', ""))
    singles = sum(1 for e in entries if "'" in e.text.replace("'%s'", ""))
    find.count("texts citing a name in double quotes", doubles, double)
    find.count("texts citing a name in single quotes", singles, single)


# --- Czech -------------------------------------------------------------------------------------

CS_INFORMAL = re.compile(r"\b(ty|tvůj|tvoje|tvá|tvé|tvého|tvému|tvým|tvými|tvých|tebe|tobě|tebou)\b",
                         re.IGNORECASE)
# A past form in the masculine singular beside "jste": the user is spoken of in the plural.
CS_SINGULAR_PAST = re.compile(r"\b\w+l jste\b|\bjste (?:se |si )?\w+l\b")
CS_CZECH_QUOTES = {"gotoForwardChatQuestion", "adviceBatteryOptimizationsMessage",
                   "markAllChatsAsReadMessage"}
CS_THREE_DOTS = {"backupRestoreProcessMessage", "showTypingIndicators"} | SAMPLES
CS_PATHS = {"enterCouplingTanMessage": '"Nastavení -> Zařízení -> Přidat nové zařízení"',
            "namesOnLockscreenExplanation": '"Nastavení iOS > Oznámení"'}
CS_PROFILE_KEY_LENGTH = 411


def czech_rules(entries, english, find):
    by_key = {e.key: e for e in entries}
    product_word_uninflected(entries, find)
    marks_only_in(entries, find, "„“", CS_CZECH_QUOTES, "Czech quotation marks")
    ellipsis_rules(entries, find, CS_THREE_DOTS)
    words_absent(entries, find, CS_INFORMAL, "the user is addressed formally",
                 exceptions={"dontAskAgain"})
    words_absent(entries, find, CS_SINGULAR_PAST, "the user is spoken of in the plural",
                 exceptions={"youJoinedTheGroup"})
    for e in entries:
        if e.key == UNFORMATTED_PERCENT and "%" in e.text:
            find.error(e.key, 'says "stoprocentně" and holds no percent sign')
        if e.key.startswith("feedCategory") and e.text != e.text.upper():
            find.error(e.key, "feed categories are written in capitals")
    for key, path in CS_PATHS.items():
        if key in by_key and path not in by_key[key].text:
            find.error(key, f"gives the path {path}")
    rotate = by_key.get("rotateMyProfileKeyExplanation")
    if rotate and len(rotate.text) != CS_PROFILE_KEY_LENGTH:
        find.error(rotate.key, f"is one paragraph of {CS_PROFILE_KEY_LENGTH} characters, "
                               f"not {len(rotate.text)}")
    if len(entries) == 1061:
        quoted_names_count(entries, find, 17, 5)
        find.count('texts ending in "…"', sum(e.text.endswith("…") for e in entries), 11)


# --- Hungarian ---------------------------------------------------------------------------------

HU_DOUBLE_QUOTES = {
    "archiveChatMessage", "deleteMessageMessageAll", "emailAddressPendingConfirmationMessage",
    "enablePasscodeMessage", "messageStatusReadExplanation", "mobilePhoneNumberDisclaimer",
    "mobilePhoneNumberPendingConfirmationMessage", "namesOnLockscreenExplanation",
    "unsupportedSharedItemFormat"}
HU_APOSTROPHES = {
    "emailAddressAlreadyUsedMessage", "mobilePhoneNumberAlreadyUsedMessage",
    "enterCouplingTanMessage", "resetAppearanceSettingsToGlobal",
    "useShiftToSendMessageOffDescription", "useShiftToSendMessageOnDescription",
    "emptyChatListMessage", "sendMessageStatusBadRequest", "configurationErrorGrpcError",
    "couplingErrorNoKek"}
HU_CODES = {"configurationErrorGrpcError": "'Config.grpcError'", "couplingErrorNoKek": "'NO-KEK'"}
HU_MENTION = "notificationsOnlyWhenMentionedExplanation"
HU_LOW_QUOTES = {"gotoForwardChatQuestion", "adviceBatteryOptimizationsMessage"}
HU_MERVON = {("adviceContactsPermissionMessage", "mervón"), ("syncContactsDialogBody", "mervón")}
HU_KEREM = {"backupRestoreProcessMessage", "couplingAddingNewDevice"}
HU_NO_COMMA = "retrievingConfigurationFromServer"
HU_THREE_DOTS = {"backupRestoreProcessMessage"} | SAMPLES
HU_FRAGMENTS = {
    "installWebviewMessage": ["a következő címről: {webview2Url} és indítsa újra a mervo-t."],
    "reallyDeleteAccountDialogMessage": ["100%-ig"],
    "configurationErrorApplicationNotAuthorized": ["{makerCompany} ügyfélszolgálatához"],
    "configurationErrorGrpcError": ["{makerCompany} ügyfélszolgálatával"],
    "configurationErrorIllegalServer": ["{makerCompany}-val"],
    "configurationErrorNetworkError": ["{makerCompany}-val"],
    "adviceMediaPermissionMessage": ["{makerDomain}-nél"],
}
# Keys in the informal second person singular, and keys that mix both forms (a review list).
HU_INFORMAL = set("""additionalAdminsWereAddedByYou additionalMembersAddedByYou adminsWereRemovedByYou
archiveChatMessage deleteAccountDialogMessage deleteMessageMessage deleteMessageMessageAll dismiss
doctorBattery doctorCacheFooter dontAskAgain groupImageChangedByYou letsEnjoyOrvano
membersRemovedByYou membersWereRemovedByYou noArchivedChatsMessage notificationGroupInvitationBody
ongoingProgressHideButtonText onlyOneTryLeft passwordChangedMessage quitMervo
reallyDeleteAccountDialogMessage resetAllToGlobalsMessage sendAnyway
sendSelfDestructingMessagesOnlyExplanation showDisplayName syncContactsDialogBody
unsubscribeFeedMessage you youJoinedTheGroup youLeft youTheCurrentUser youWereMentioned""".split())
HU_MIXED = {"accountCreationSuccessFullMessage", "adviceMediaPermissionMessage",
            "attachmentRequiresDescriptionsMessage", "emptyChatListMessage",
            "mobilePhoneNumberDisclaimer", "rotateMyProfileKeyExplanation",
            "rotateMyProfileKeyMessage"}
HU_INFORMAL_WORDS = re.compile(r"\b(te|téged|neked|veled|tőled|rólad|akarod|szeretnéd|tudod|"
                               r"találod|vagy benne)\b", re.IGNORECASE)


def hungarian_rules(entries, english, find):
    product_word_uninflected(entries, find, allowed=HU_MERVON)
    marks_only_in(entries, find, "„”", HU_LOW_QUOTES, "the marks „ ”")
    ellipsis_rules(entries, find, HU_THREE_DOTS, space_before={"confirmingAccountMessage"})
    by_key = {e.key: e for e in entries}
    for key, word in HU_MERVON:
        if key in by_key and word not in by_key[key].text:
            find.error(key, f'holds "{word}"')
    for e in entries:
        key, text = e.key, e.text
        for letter in "õû":
            if letter in text:
                find.error(key, f'writes "ő" and "ű", not "{letter}"')
        for dash in "\u2013\u2014":
            if dash in text:
                find.error(key, "a dash is a hyphen between two spaces")
        match = re.search(r"%s[^\W\d_]|(?:'%s'|„%s”)[^\W\d_]", text)
        if match:
            find.error(key, f'a case ending after an inserted value joins with a hyphen: '
                            f'"{match.group(0)}"')
        if key not in SAMPLES and english.get(key, "").endswith("…") != text.endswith("…"):
            find.error(key, '"…" ends exactly the texts whose English text ends in it')
        unquoted = text.replace("'%s'", "").replace('"%s"', "")
        if ('"' in unquoted) != (key in HU_DOUBLE_QUOTES):
            find.error(key, "cites names in double quotes only in " +
                            ", ".join(sorted(HU_DOUBLE_QUOTES)))
        if "'" in unquoted and key not in HU_APOSTROPHES | {HU_MENTION}:
            find.error(key, "cites names in apostrophes only in " +
                            ", ".join(sorted(HU_APOSTROPHES)))
        if key in HU_APOSTROPHES and "'" not in unquoted:
            find.error(key, "cites its names in apostrophes")
        if key in HU_CODES and HU_CODES[key] not in text:
            find.error(key, f"gives the code {HU_CODES[key]}")
        wording_kept(e, find, HU_FRAGMENTS)
        if key == HU_NO_COMMA:
            if "Kérjük várjon" not in text:
                find.error(key, 'asks with "Kérjük várjon", without the comma')
        elif re.search(r"Kérjük(?!, )", text):
            find.error(key, 'a request opens with "Kérjük, "')
        if key in HU_KEREM and "kérem várjon" not in text:
            find.error(key, 'asks with "kérem várjon"')
        if e.origin == "written" and key not in HU_INFORMAL | HU_MIXED:
            match = HU_INFORMAL_WORDS.search(text)
            if match:
                find.report.note(f"review: hu {key} is formal but says {match.group(0)!r}")


# --- Polish ------------------------------------------------------------------------------------

PL_FORMAL = re.compile(r"\b(Pan|Pani|Państwo)\b")
PL_LOW_QUOTES = {"gotoForwardChatQuestion", "adviceBatteryOptimizationsMessage"}
PL_THREE_DOTS = {"backupRestoreProcessMessage", "showTypingIndicators"} | SAMPLES
PL_SINGLE_QUOTES = {"showTypingIndicators"}
PL_FRAGMENTS = {
    "adviceBatteryOptimizationsMessage": ["„optymalizacji”"],
    "enterCouplingTanMessage": ['"Ustawienia -> Urządzenia -> Dodaj nowe urządzenie"'],
    "namesOnLockscreenExplanation": ["Ustawieniach iOS -> Powiadomienia"],
    "configurationErrorIllegalServer": ["Prosimy o natychmiastowy kontakt z {makerCompany}!"],
    "installWebviewMessage": ["ze strony: {webview2Url}"],
    "adviceMediaPermissionMessage": ["My w {makerDomain}"],
    "notificationsOnlyWhenMentionedExplanation": ["@<MojeNazwisko>"],
    "reallyDeleteAccountDialogMessage": ["w 100%"],
}
PL_OPENINGS = {"error_couldNotSaveContactMessage": "BŁĄD KRYTYCZNY:", "initialQuestion": "WAŻNE:"}
PL_ENDINGS = {"configurationErrorGrpcError": '"Config.grpcError"'}
SPECIAL_SPACES = re.compile(r"[^\S\n ]")
DASHES = re.compile(r"[\u2010-\u2015\u2212]")


def polish_rules(entries, english, find):
    product_word_uninflected(entries, find)
    marks_only_in(entries, find, "„”", PL_LOW_QUOTES, "the marks „ ”")
    ellipsis_rules(entries, find, PL_THREE_DOTS, space_before={"confirmingAccountMessage"})
    words_absent(entries, find, PL_FORMAL, "the user is addressed informally, not as")
    for e in entries:
        key, text = e.key, e.text
        match = SPECIAL_SPACES.search(text)
        if match:
            find.error(key, f"holds the special space U+{ord(match.group(0)):04X}")
        if DASHES.search(text):
            find.error(key, "no dash but the hyphen-minus")
        if "&" in text:
            find.error(key, 'the "&" of English labels is "i"')
        if re.search(r"\S -\S|\S- \S", text) and "->" not in text:
            find.error(key, 'a dash is " - ", a hyphen between two spaces')
        if re.search(r" :", text):
            find.error(key, "a colon follows its word directly")
        for match in re.finditer(r"/", text):
            around = text[max(0, match.start() - 5):match.end() + 5]
            if "audio/wideo" in around:
                continue
            if text[match.start() - 1:match.start()] != " " or text[match.end():match.end() + 1] != " ":
                find.error(key, 'alternatives are divided by " / "')
                break
        if "'" in text.replace("'%s'", "") and key not in PL_SINGLE_QUOTES:
            find.error(key, "names stand in straight double quotes")
        wording_kept(e, find, PL_FRAGMENTS, PL_OPENINGS, PL_ENDINGS)
        if key == "notificationsOnlyWhenMentionedExplanation":
            if not re.search(r"np\. [A-ZĄĆĘŁŃÓŚŹŻ]", text):
                find.error(key, '"np." runs straight into the next sentence')
            if re.search(r"@(?!<)", text):
                find.error(key, "names no example person")
    if len(entries) == 1061:
        find.count('texts ending in "…"', sum(e.text.endswith("…") for e in entries), 11)


# --- Slovak ------------------------------------------------------------------------------------

SK_INFORMAL = re.compile(r"\b(ty|tvoj|tvoja|tvoje|tvojho|tvojmu|tvojím|tvojich|teba|tebe|tebou)\b",
                         re.IGNORECASE)
SK_CAPITAL_ADDRESS = re.compile(r"\b(Váš|Vaša|Vaše|Vášho|Vášmu|Vašej|Vašu|Vašim|Vašich|Vašimi|Vašou|"
                                r"Vás|Vám|Vami)\b")
SK_LOW_QUOTES = {"gotoForwardChatQuestion", "adviceBatteryOptimizationsMessage",
                 "rotateMyProfileKeyExplanation"}
SK_UNCLOSED = {"couplingApplicationErrorMessage", "couplingNetworkErrorMessage"}
SK_THREE_DOTS = {"backupRestoreProcessMessage", "showTypingIndicators"} | SAMPLES
SK_COMPANY = {"accountNotFoundMessage", "adviceContactsPermissionMessage",
              "adviceMediaPermissionMessage", "mobilePhoneNumberDisclaimer", "mervoContact",
              "sendMervoContact"}
SK_LOWER_CASE = {
    "imageQualityLow", "videoQualityLow", "attachmentFile", "internalBrowser", "defaultBrowser",
    "mervoAccount", "mervoContact", "sendMervoContact", "minutesSingular", "minutesSingularAbbr",
    "minutesPlural", "minutesPluralAbbr", "secondsSingular", "secondsPlural",
    "secondsSingularAbbr", "secondsPluralAbbr", "moreThanThreeMembers",
    "stringListTwoEntriesAnd", "stringListMoreThanTwoEntriesAnd"}
# The pass code is "prístupový kód", except in these rows.
SK_PASSCODE_ROWS = {"currentPasscode", "passcode", "newPasscode", "disablePasscodeSuccessMessage",
                    "setPasscodeSuccess"}
SK_CROSSING_CODE = {"disablePasscodeSuccessMessage", "setPasscodeSuccess"}
SK_FRAGMENTS = {
    "adviceBatteryOptimizationsMessage": ["„optimalizácie“"],
    "rotateMyProfileKeyExplanation": ["„Ochrana osobných údajov“"],
    "reallyDeleteAccountDialogMessage": ["100 %"],
    "configurationErrorGrpcError": ["Kontaktujte prosím podporu {makerCompany}",
                                    "'Config.grpcError'"],
    "configurationErrorIllegalServer": ["Okamžite kontaktujte spoločnosť {makerCompany}!"],
    "installWebviewMessage": ["z: {webview2Url}", "Microsoft Webview2"],
    "adviceMediaPermissionMessage": ["My na {makerDomain}"],
    "notificationsOnlyWhenMentionedExplanation": ["@<Moje meno>", "napr. '@"],
    "enterCouplingTanMessage": ['"Nastavenia -> Zariadenia -> Pridať nové zariadenie"'],
    "namesOnLockscreenExplanation": ["Nastaveniach iOS -> Oznámenia"],
    "emptyChatListMessage": ["Vitajte na stránke mervo2."],
    "enterMervoID": ["mervo ID"],
    "yourAccountID": ["Vaše ID mervo"],
}
SK_ENDINGS = {"configurationErrorApplicationNotAuthorized": "{makerCompany}.",
              "configurationErrorNetworkError": "{makerCompany}."}
SK_SLASHES = {"audio/video": "audio / video", "vypnutá/zakázaná": "vypnutá / zakázaná"}
SK_DISTINCT_TEXTS = 958


def _sentence_start(text, index):
    before = text[:index].rstrip(" ")
    return not before or before[-1] in ".!?:\n"


def slovak_rules(entries, english, find):
    product_word_uninflected(entries, find)
    marks_only_in(entries, find, "„“", SK_LOW_QUOTES, "the marks „ “")
    ellipsis_rules(entries, find, SK_THREE_DOTS)
    words_absent(entries, find, SK_INFORMAL, "the user is addressed formally",
                 exceptions={"dontAskAgain"})
    for e in entries:
        key, text = e.key, e.text
        if SPECIAL_SPACES.search(text):
            find.error(key, "holds a typographic space")
        for match in SK_CAPITAL_ADDRESS.finditer(text):
            if not _sentence_start(text, match.start()):
                find.error(key, f'"{match.group(0)}" is lower case inside a sentence')
        if key not in SK_UNCLOSED:
            if text.count('"') % 2 or text.count("„") != text.count("“") or \
                    text.replace("'%s'", "").count("'") % 2:
                find.error(key, "every opening quotation mark has its closing mark")
        if key in SK_COMPANY and not re.search(r"spoločnos(ť|ti) mervo", text, re.IGNORECASE):
            find.error(key, 'calls the product "spoločnosť mervo"')
        first = next((c for c in text if c.isalpha()), "")
        if key in SK_LOWER_CASE and not first.islower():
            find.error(key, "begins in lower case")
        if text.startswith("mervo") and not first.islower():
            find.error(key, "begins in lower case")
        if "kód prechodu" in text.lower() and key not in SK_CROSSING_CODE:
            find.error(key, '"kód prechodu" stands only in ' + ", ".join(sorted(SK_CROSSING_CODE)))
        if "PIN kód" in text and key != "currentPasscode":
            find.error(key, 'the pass code is "prístupový kód"')
        if (e.origin == "written" and key not in SK_PASSCODE_ROWS
                and re.search(r"pass ?code", english.get(key, ""), re.IGNORECASE)
                and not re.search(r"prístupov", text, re.IGNORECASE)):
            find.error(key, 'the pass code is "prístupový kód"')
        for wrong, right in SK_SLASHES.items():
            if wrong in text:
                find.error(key, f'writes "{right}"')
        if (e.origin == "written" and english.get(key, "").startswith("Are you sure you want")
                and not text.startswith("Ste si istí, že")):
            find.error(key, 'asks "Ste si istí, že chcete"')
        wording_kept(e, find, SK_FRAGMENTS, endings=SK_ENDINGS)
    if len(entries) == 1061:
        find.count("distinct texts", len({e.text for e in entries}), SK_DISTINCT_TEXTS)
        find.count('texts ending in "…"', sum(e.text.endswith("…") for e in entries), 11)


# --- Greek, Russian, Turkish and Ukrainian: the product word ----------------------------------

# The product word in Cyrillic letters, for the keys whose Parts spell it so.
CYRILLIC_PRODUCT = "мерво"
CYRILLIC_PRODUCT_KEYS = {"ru": {"mervoAccount", "mervoContact", "sendMervoContact"},
                         "uk": {"quitMervo"}}


# Each table's list of the texts that name the product is the English one, with these keys
# added and these taken away.
PRODUCT_NAMED_DIFFERENCES = {
    "tr": ({"cancelAccountCOnfirmationmessage", "noIdentificationMessage"},
           {"mobilePhoneNumberDisclaimer"}),
    "uk": ({"noIdentificationMessage"}, {"mobilePhoneNumberDisclaimer"}),
}


def product_named_where_english_names_it(language, entries, english, find):
    """A text names the product exactly where its table's list says (the English list with the
    table's differences), in Latin letters, or in Cyrillic in the keys that its Part names."""
    cyrillic_keys = CYRILLIC_PRODUCT_KEYS.get(language, set())
    added, removed = PRODUCT_NAMED_DIFFERENCES.get(language, (set(), set()))
    for e in entries:
        cyrillic = CYRILLIC_PRODUCT in e.text.lower()
        if cyrillic and e.key not in cyrillic_keys:
            find.error(e.key, f'the product word is spelt "{CYRILLIC_PRODUCT}" only in the keys '
                              "that its table names")
        if e.key in cyrillic_keys and not cyrillic:
            find.error(e.key, f'spells the product "{CYRILLIC_PRODUCT}"')
        named = "mervo" in e.text.lower() or cyrillic
        listed = ("mervo" in english[e.key].lower() or e.key in added) and e.key not in removed
        if named != listed:
            find.error(e.key, "names the product exactly where its table's list does")


# --- Greek -------------------------------------------------------------------------------------

# Latin words that Greek texts keep: names, codes and the product's own.
EL_LATIN_ALLOWED = {
    "AV", "Bad", "Request", "Bluetooth", "Classic", "Private", "Config.grpcError", "Enter",
    "Shift", "Face", "Touch", "ID", "Microsoft", "Webview2", "NO-KEK", "QR", "SMS", "TAN", "WiFi",
    "emoji", "man-in-the-middle", "mervo", "mervo2", "online", "max", "px", "PIN", "URL", "iOS"}
EL_INFORMAL = re.compile(r"\b(σου|εσύ|εσένα)\b", re.IGNORECASE)
EL_DISTINCT_TEXTS = 947
LATIN_WORD = re.compile(r"[A-Za-z][A-Za-z0-9\-]*(?:\.[A-Za-z][A-Za-z0-9]*)*")


def latin_words(text):
    text = re.sub(r"\{[A-Za-z0-9]+\}|%[sd%]", " ", text)
    return LATIN_WORD.findall(text)


def greek_rules(entries, english, find):
    product_named_where_english_names_it("el", entries, english, find)
    words_absent(entries, find, EL_INFORMAL, "the user is addressed in the formal plural")
    latin = collections.Counter()
    for e in entries:
        if e.origin != "written":
            continue
        for mark in ("?", "\u037e"):
            if mark in e.text:
                find.error(e.key, f'a question ends with ";" (U+003B), not U+{ord(mark):04X}')
        words = latin_words(e.text)
        latin.update(words)
        unknown = sorted({w for w in words if w not in EL_LATIN_ALLOWED})
        if unknown:
            find.report.note(f"review: el {e.key} keeps Latin words outside the allowlist: "
                             f"{unknown}")
    if latin:
        find.report.note("review: el Latin words in written texts: " +
                         ", ".join(f"{w} ({n})" for w, n in sorted(latin.items())))
    if len(entries) == 1061:
        find.count("distinct texts", len({e.text for e in entries}), EL_DISTINCT_TEXTS)


# --- Russian and Ukrainian ----------------------------------------------------------------------

def formal_pronouns_cased(entries, find, pattern):
    """The formal pronoun is capitalised opening a sentence and lower case inside one."""
    for e in entries:
        for match in pattern.finditer(e.text):
            word = match.group(0)
            opening = _sentence_start(e.text, match.start())
            if opening and word[0].islower():
                find.error(e.key, f'"{word}" opens a sentence with a capital')
            elif not opening and word[0].isupper():
                find.error(e.key, f'"{word}" is lower case inside a sentence')


RU_PRONOUNS = re.compile(r"\b[Вв](?:ы|ас|ам|ами|аш|аша|аше|аши|ашего|ашей|ашему|ашим|ашими|аших|ашу)\b")
RU_INFORMAL = re.compile(r"\b(ты|тебя|тебе|тобой|твой|твоя|твое|твои|твоего|твоей|твоих)\b",
                         re.IGNORECASE)
RU_YO_KEYS = {"mervoAccount"}
RU_DISTINCT_TEXTS = 949


def russian_rules(entries, english, find):
    product_named_where_english_names_it("ru", entries, english, find)
    formal_pronouns_cased(entries, find, RU_PRONOUNS)
    words_absent(entries, find, RU_INFORMAL, "the user is addressed formally")
    for e in entries:
        if "ё" in e.text.lower() and e.key not in RU_YO_KEYS:
            find.error(e.key, 'writes "е" for "ё"')
        match = re.search("[іїєґІЇЄҐ]", e.text)
        if match:
            find.error(e.key, f'holds the Ukrainian letter "{match.group(0)}"')
    if len(entries) == 1061:
        find.count("distinct texts", len({e.text for e in entries}), RU_DISTINCT_TEXTS)


UK_PRONOUNS = re.compile(r"\b[Вв](?:и|ас|ам|ами|аш|аша|аше|аші|ашого|ашої|ашому|ашим|ашими|аших|ашу|ашій)\b")
UK_INFORMAL = re.compile(r"\b(ти|тебе|тобі|тобою|твій|твоя|твоє|твої|твого|твоєї|твоїх)\b",
                         re.IGNORECASE)
UK_DISTINCT_TEXTS = 947


def ukrainian_rules(entries, english, find):
    product_named_where_english_names_it("uk", entries, english, find)
    formal_pronouns_cased(entries, find, UK_PRONOUNS)
    words_absent(entries, find, UK_INFORMAL, "the user is addressed formally")
    for e in entries:
        for mark in ("\u2019", "\u02bc"):
            if mark in e.text:
                find.error(e.key, f"the apostrophe inside words is U+0027, not U+{ord(mark):04X}")
        match = re.search("[ыэъёЫЭЪЁ]", e.text)
        if match:
            find.error(e.key, f'holds the Russian letter "{match.group(0)}"')
    if len(entries) == 1061:
        find.count("distinct texts", len({e.text for e in entries}), UK_DISTINCT_TEXTS)


# --- Turkish -----------------------------------------------------------------------------------

TR_JOINED_SUFFIX = re.compile(r"(?:mervo2?|%s)[^\W\d_]", re.IGNORECASE)
TR_INFORMAL = re.compile(r"\b(sen|senin|sana|seni|sende|senden|seninle)\b", re.IGNORECASE)
TR_DISTINCT_TEXTS = 948


def turkish_rules(entries, english, find):
    product_named_where_english_names_it("tr", entries, english, find)
    words_absent(entries, find, TR_INFORMAL, 'the user is addressed as "siz"')
    for e in entries:
        match = TR_JOINED_SUFFIX.search(e.text)
        if match:
            find.error(e.key, f'a suffix joins the product word or a value with an apostrophe, '
                              f'not "{match.group(0)}"')
        if (e.origin == "written" and "attachment" in english.get(e.key, "").lower()
                and "ataşman" not in e.text.lower()):
            find.error(e.key, 'an attachment is an "ataşman"')
    if len(entries) == 1061:
        find.count("distinct texts", len({e.text for e in entries}), TR_DISTINCT_TEXTS)


LANGUAGE_RULES = {"es": spanish_rules, "fr": french_rules, "it": italian_rules,
                  "pt": portuguese_rules, "cs": czech_rules, "hu": hungarian_rules,
                  "pl": polish_rules, "sk": slovak_rules, "el": greek_rules,
                  "ru": russian_rules, "tr": turkish_rules, "uk": ukrainian_rules}


def check_table(language, entries, english, report, complete):
    find = Findings(report, language)
    shared_rules(language, entries, english, find, complete)
    if language in LANGUAGE_RULES:
        translated = [e for e in entries if e.origin != "pending"]
        LANGUAGE_RULES[language](translated, english, find)

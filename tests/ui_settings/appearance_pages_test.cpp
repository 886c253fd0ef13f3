// The appearance page and the chat bubble sections over the real settings store: where values
// go, what survives a reload, the resets, the slider, the layouts and the preview's dimming.
#include "settings_screens_fixture.h"

#include "database/account_directories.h"
#include "functions/async.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/appearance_settings_page.h"
#include "ui/settings/chat_bubble_settings.h"
#include "ui/settings/settings_ports.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSlider>

namespace mervo::appearance_pages_test {
namespace {

using test::runTask;
using test::runVoidTask;
using test::SettingsScreensTest;

// Opaque colours as 0xAARRGGBB. With the alpha byte at FF they exceed a signed 32-bit integer,
// which is why the type is unsigned.
constexpr quint32 kBlue = 0xFF3478F5;
constexpr quint32 kRed = 0xFFC14026;

// The colour of the user's own bubbles as the settings resolve it: a chat's own value if it has
// one, else the global one. A null chat asks for the global value.
quint32 sentBubble(const Chat* chat) {
  return SettingsManager::instance().backgroundColorForChatBubble(
      BubbleColorContext{}, ChatMessageDirection::fromMe, chat);
}

// Stands in for the system's file dialog. While answer is unset a pick ends as if cancelled; once
// set, each pick returns that path.
class FakeImagePicker : public SettingsImagePicker {
 public:
  std::optional<QString> answer;
  int calls = 0;
  QCoro::Task<std::optional<QString>> pickImage(QWidget*) override {
    ++calls;
    const std::optional<QString> picked = answer;
    co_return picked;
  }
};

using AppearanceTest = SettingsScreensTest;

// Two levels of settings are checked: the dialog opened with a chat writes that chat's value, the
// page writes the global one. A chat with its own colour keeps it when the global one changes, and
// a chat without one follows.
TEST_F(AppearanceTest, BubbleColourOfOneChatStaysThereAndTheGlobalOneReachesTheRest) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto chatA = sharedChat();
  {
    auto* dialog = new ChatBubbleSettingsDialog(chatA, nullptr, &ui.window);
    const auto swatches = withProperty(dialog, "colorSwatch", "argb", kRed);
    ASSERT_EQ(swatches.size(), 1);  // a bubble swatch; the text row has no such colour
    tap(swatches[0]);
    // Deleted before the page is made, so the lookups and taps below concern one screen at a time.
    delete dialog;
  }
  EXPECT_EQ(sentBubble(&chat), kRed);
  // The other chat and the global value still give the default colour, so the tap wrote nothing
  // outside its chat.
  EXPECT_EQ(sentBubble(&other), 0xFF009BAFu);
  EXPECT_EQ(sentBubble(nullptr), 0xFF009BAFu);

  auto* page = new AppearanceSettings(&ui.window);
  // The page offers this blue twice, and a tap on either one stores the same value.
  ASSERT_EQ(withProperty(page, "colorSwatch", "argb", kBlue).size(), 2);
  tap(withProperty(page, "colorSwatch", "argb", kBlue)[0]);
  EXPECT_EQ(sentBubble(&other), kBlue);
  EXPECT_EQ(sentBubble(nullptr), kBlue);
  EXPECT_EQ(sentBubble(&chat), kRed);
  // Both swatches of the colour are marked after the page's refresh.
  const auto marked = withProperty(page, "colorSwatch", "selected", true);
  // The search covers the text colour row too, so the white swatch marked there is counted with
  // the two blue ones.
  ASSERT_EQ(marked.size(), 3);  // two bubble swatches and the white text swatch
  EXPECT_EQ(marked[0]->property("argb").toUInt(), kBlue);
  EXPECT_EQ(marked[1]->property("argb").toUInt(), kBlue);
  delete page;

  // The store wrote the document after each tap: a fresh store reads it, colours unsigned.
  test::UiFixture::processEvents();
  // The number is 0xFF3478F5 in decimal: 4278190080 for the alpha byte plus 3438837 for the
  // colour. Stored as a signed value it would read -13338379.
  EXPECT_TRUE(document().contains(QStringLiteral("\"kDefaultChatBubbleColor\":4281628917")))
      << document().toStdString();
  reloadFromDisk();
  EXPECT_EQ(sentBubble(&chat), kRed);
  EXPECT_EQ(sentBubble(&other), kBlue);
}

// Changes one setting through each control, four for a single chat and two for the whole account,
// and reads them back from a store loaded anew. The second chat shows which of them stayed with
// the first.
TEST_F(AppearanceTest, EveryComponentsChangeSurvivesAReload) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto chatA = sharedChat();
  auto* dialog = new ChatBubbleSettingsDialog(chatA, nullptr, &ui.window);
  // value(0) gives a null pointer when nothing matches, where an index would run past the end of
  // the list.
  tap(withProperty(dialog, "bubbleTypeTile", "bubbleType", 3).value(0));
  tap(find(dialog, QStringLiteral("blurRow")));
  tap(withProperty(dialog, "colorSwatch", "argb", 0xFF000000u).value(0));
  tap(withProperty(dialog, "backgroundTile", "imageName", QStringLiteral("002.jpg")).value(0));
  delete dialog;
  auto* page = new AppearanceSettings(&ui.window);
  tap(find(page, QStringLiteral("emojiSelectorRow")));
  tap(find(page, QStringLiteral("dimRow")));
  delete page;
  // Lets pending work finish before the reload, which reads what has reached the disk.
  test::UiFixture::processEvents();

  reloadFromDisk();
  auto& s = settings();
  EXPECT_EQ(s.chatBubbleTypeForChat(&chat), 3);
  // The other chat still has type 9, the default, because the tile was tapped in the first chat's
  // dialog.
  EXPECT_EQ(s.chatBubbleTypeForChat(&other), 9);
  EXPECT_TRUE(s.shouldBlurBackgroundImageForChat(&chat));
  EXPECT_FALSE(s.shouldBlurBackgroundImageForChat(&other));
  EXPECT_EQ(s.messageTextColorForChat({}, ChatMessageDirection::fromMe, &chat), 0xFF000000u);
  EXPECT_EQ(s.backgroundImageTypeForChat(&chat), BackgroundImageType::system);
  EXPECT_EQ(s.backgroundImageForChat(&chat), QStringLiteral("002.jpg"));
  // The row is a toggle and a fresh account has the selector on, so one tap turns it off.
  EXPECT_FALSE(s.shouldShowEmojiSelector());
  // Dimming was switched on the page, so it reaches a chat that has no value of its own.
  EXPECT_TRUE(s.shouldDarkenBackgroundImageInDarkModeForChat(&other));
}

// Moves several settings off their defaults, then checks that the page shows them, that cancelling
// leaves them and that the reset brings them back, both in the store and on the open page.
TEST_F(AppearanceTest, FreshAccountMarksTheDefaultsAndTheResetKeepsAChatsOwnColour) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  // The one value here that belongs to a chat; the others are global. The reset must tell the two
  // kinds apart.
  settings().setBackgroundColorForChatBubble(kRed, &chat);
  settings().setChatBubbleTypeForChat(2);
  settings().toggleShowEmojiSelector();
  ASSERT_TRUE(*runTask(settings().setAppFont(AppFont::ubuntu)));
  ASSERT_TRUE(*runTask(settings().setAppFontSize(7)));
  auto* page = new AppearanceSettings(&ui.window);
  EXPECT_EQ(page->currentFont(), AppFont::ubuntu);
  EXPECT_EQ(page->currentSize(), 7);
  EXPECT_EQ(find<QSlider>(page, QStringLiteral("fontSizeSlider"))->value(), 7);
  EXPECT_EQ(find<QLabel>(page, QStringLiteral("fontSizeLabel"))->text(), QStringLiteral("XL"));

  // Cancel changes nothing; the alternate button resets.
  for (AlertDialogButton press :
       {AlertDialogButton::defaultButton, AlertDialogButton::alternateButton}) {
    tap(find(page, QStringLiteral("resetAppearanceRow")));
    const auto alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, QStringLiteral("Reset to defaults"));
    EXPECT_EQ(alert->message,
              QStringLiteral("Are you sure you want to reset to default settings?"));
    EXPECT_TRUE(AlertDialogService::instance().press(press));
    // The reset goes on after the button was pressed, so pending events run before the settings
    // and the page are read.
    test::UiFixture::processEvents();
    if (press == AlertDialogButton::defaultButton) {
      EXPECT_EQ(settings().getAppFont(), AppFont::ubuntu);
    }
  }
  EXPECT_EQ(settings().getAppFont(), AppFont::lato);
  EXPECT_EQ(settings().getAppFontSize(), 4);
  // The page stays open during the reset, so its own idea of the font and size has to be refreshed
  // with the store's.
  EXPECT_EQ(page->currentFont(), AppFont::lato);
  EXPECT_EQ(page->currentSize(), 4);
  EXPECT_EQ(settings().themeMode(), ThemeMode::system);
  EXPECT_EQ(settings().chatBubbleTypeForChat(), 9);
  EXPECT_TRUE(settings().shouldShowEmojiSelector());
  EXPECT_FALSE(settings().shouldUseShiftKeyToSendMessage());
  // The colour set for the single chat is still there, so the reset of the account does not reach
  // into the chats.
  EXPECT_EQ(sentBubble(&chat), kRed);

  // The page shows the defaults: System, emoji on, Lato, M, type 9, no image.
  EXPECT_TRUE(find(page, QStringLiteral("themeRow_system"))->property("checked").toBool());
  EXPECT_FALSE(find(page, QStringLiteral("themeRow_dark"))->property("checked").toBool());
  // Exactly one button may be marked as current; a refresh that left the old mark on Ubuntu would
  // give two.
  const auto currentFont = withProperty(page, "fontButton", "current", true);
  ASSERT_EQ(currentFont.size(), 1);
  EXPECT_EQ(currentFont[0]->property("appFont").toString(), QStringLiteral("lato"));
  EXPECT_EQ(find<QLabel>(page, QStringLiteral("fontSizeLabel"))->text(), QStringLiteral("M"));
  const auto currentType = withProperty(page, "bubbleTypeTile", "current", true);
  ASSERT_EQ(currentType.size(), 1);
  EXPECT_EQ(currentType[0]->property("bubbleType").toInt(), 9);
  EXPECT_FALSE(find(page, QStringLiteral("chatBubblePreview"))->property("hasImage").toBool());
  EXPECT_FALSE(find(page, QStringLiteral("noImageTile"))->property("halfOpacity").toBool());
  delete page;
}

// A tap on the theme already in use must neither notify the listeners nor write a key.
TEST_F(AppearanceTest, ChoosingTheCurrentThemeStoresNothingAndAnotherOneIsMarked) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto* page = new AppearanceSettings(&ui.window);
  // Counted from here, because making the page or the fixture may already have notified.
  const int notificationsBefore = notifications;
  tap(find(page, QStringLiteral("themeRow_system")));
  EXPECT_EQ(notifications, notificationsBefore);
  // The key is still absent: System is in use as the default, and choosing it does not turn the
  // default into a stored value.
  EXPECT_FALSE(settings().settings().find(QStringLiteral("kThemeMode")));
  tap(find(page, QStringLiteral("themeRow_dark")));
  EXPECT_EQ(settings().themeMode(), ThemeMode::dark);
  EXPECT_TRUE(find(page, QStringLiteral("themeRow_dark"))->property("checked").toBool());
  delete page;
}

// One jump of the slider is stored as a run of single steps. From M, which is 4, to XL, which is
// 7, the sizes 5, 6 and 7 are written one after the other.
TEST_F(AppearanceTest, SliderJumpFromMToXlStoresEveryStepInTurn) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto* page = new AppearanceSettings(&ui.window);
  QList<int> written;
  QObject::connect(page, &AppearanceSettings::fontSizeStored, [&written](int size) {
    // Reads the preferences inside the signal, so the test also shows that each size is already
    // stored when its signal is sent.
    written << int(*PreferencesManager::instance().getInt(QStringLiteral("kAppFontSize")));
    EXPECT_EQ(size, written.last());
  });
  auto* slider = find<QSlider>(page, QStringLiteral("fontSizeSlider"));
  // Marks the handle as held, as during a drag, so that the jump arrives as a move and not as a
  // finished choice.
  slider->setSliderDown(true);
  slider->setValue(7);  // one move event
  // The steps are stored across several turns of the event loop. The limit of 50 keeps a store
  // that never finishes from hanging the test.
  for (int i = 0; i < 50 && page->storingSizes(); ++i) test::UiFixture::processEvents();
  EXPECT_EQ(written, (QList<int>{5, 6, 7}));
  EXPECT_EQ(settings().getAppFontSize(), 7);
  slider->setSliderDown(false);
  test::UiFixture::processEvents();
  // The label is read only after the handle is released and the events have run.
  EXPECT_EQ(find<QLabel>(page, QStringLiteral("fontSizeLabel"))->text(), QStringLiteral("XL"));
  delete page;
}

// Tests both sides of the limit: at 749 the card has only the emoji row, at 750 it also has the
// shift row and the footer.
TEST_F(AppearanceTest, ComposerCardHasTheShiftRowAndFooterFrom750Wide) {
  for (int width : {749, 750}) {
    // A new fixture for each width, so the page is built at that width and not resized across the
    // limit.
    test::UiFixture ui(Brightness::light, width, 800);
    auto* page = new AppearanceSettings(&ui.window);
    auto* card = find<GroupedWidget>(page, QStringLiteral("composerOptionsCard"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(find(card, QStringLiteral("emojiSelectorRow")));
    EXPECT_EQ(find(card, QStringLiteral("shiftToSendRow")) != nullptr, width == 750) << width;
    EXPECT_EQ(card->footerLabel() != nullptr, width == 750) << width;
    if (width == 750) {
      EXPECT_TRUE(
          card->footerLabel()->text().startsWith(QStringLiteral("Use 'Shift+Enter' to add")));
    }
    delete page;
  }
}

// In a system chat the switch stays on even after a tap that would turn it off, so what is shown
// does not simply follow the stored value.
TEST_F(AppearanceTest, SystemChatKeepsRichTextOnAfterStoringFalse) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  auto system = std::make_shared<Chat>(QString(), true, ChatType::system);
  auto* dialog = new ChatBubbleSettingsDialog(system, nullptr, &ui.window);
  auto* row = find(dialog, QStringLiteral("markdownRow"));
  EXPECT_TRUE(find<QCheckBox>(row, QStringLiteral("markdownRowSwitch"))->isChecked());
  tap(row);
  // The row is looked up again and not reused, since the tap may have rebuilt the section.
  EXPECT_TRUE(find<QCheckBox>(find(dialog, QStringLiteral("markdownRow")),
                              QStringLiteral("markdownRowSwitch"))
                  ->isChecked());
  delete dialog;
}

// Follows the custom background through three stages: a cancelled pick, a pick that writes a file,
// and the reset of the chat. The type and the image id are separate settings, so a chat can be of
// type custom and have no image yet.
TEST_F(AppearanceTest, CancelledPickSelectsCustomWithoutIdAndAWrittenPickStoresCustom) {
  test::UiFixture ui(Brightness::light, 1000, 800);
  FakeImagePicker picker;
  SettingsImagePicker::install(&picker);
  test::LogCapture logs;
  auto chatA = sharedChat();
  auto* dialog = new ChatBubbleSettingsDialog(chatA, nullptr, &ui.window);
  // The picker has no answer yet, so this tap is the cancelled pick.
  tap(find(dialog, QStringLiteral("customBackgroundTile")));
  test::UiFixture::processEvents();
  EXPECT_EQ(picker.calls, 1);
  // The type has changed although nothing was picked; only the id is missing, and the log holds
  // one warning about it.
  EXPECT_EQ(settings().backgroundImageTypeForChat(&chat), BackgroundImageType::custom);
  EXPECT_FALSE(settings().backgroundImageForChat(&chat));
  EXPECT_EQ(logs.count(LogLevel::Warning, "_selectBackgroundImageFromAlbum: why is Xf == null?"),
            1);
  // No custom file anywhere: no picture, no elevation.
  auto* preview = find(dialog, QStringLiteral("chatBubblePreview"));
  EXPECT_FALSE(preview->property("hasImage").toBool());
  EXPECT_EQ(find(dialog, QStringLiteral("sentSampleBubble"))->property("elevation").toDouble(), 0);

  // A picked image is written to the chat's file and gets the id "CUSTOM".
  QImage red(40, 30, QImage::Format_RGB32);
  // A real file is needed, because the pick is read and written into the account's own folder.
  red.fill(Qt::red);
  const QString path = files.filePath(QStringLiteral("picked.png"));
  ASSERT_TRUE(red.save(path));
  picker.answer = path;
  tap(find(dialog, QStringLiteral("customBackgroundTile")));
  test::UiFixture::processEvents();
  EXPECT_EQ(settings().backgroundImageForChat(&chat), QStringLiteral("CUSTOM"));
  EXPECT_TRUE(find(dialog, QStringLiteral("chatBubblePreview"))->property("hasImage").toBool());
  // The sample bubble is raised only over a picture: the elevation was 0 after the cancelled pick
  // and is 6 now.
  EXPECT_EQ(find(dialog, QStringLiteral("sentSampleBubble"))->property("elevation").toDouble(), 6);
  EXPECT_EQ(find(dialog, QStringLiteral("customBackgroundTile"))->property("frameWidth").toDouble(),
            4);
  delete dialog;
  // The picker is a local of this test, so the shared pointer to it is cleared once the dialog is
  // gone.
  SettingsImagePicker::install(nullptr);

  // The per-chat reset through the installed ports keeps the file and resets the chat only.
  const auto backgrounds = QDir(*ovGetBackgroundsDirectory(guid)).entryList(QDir::Files);
  // Exactly one file, as the cancelled pick wrote none. The list is kept to compare with the one
  // after the reset.
  ASSERT_EQ(backgrounds.size(), 1);
  // A global value off its default of 9, so that a reset reaching too far would show below.
  settings().setChatBubbleTypeForChat(4);
  StoreAppearanceSettingsReset reset;
  ASSERT_TRUE(runVoidTask(reset.resetAppearanceSettings(chatA)));
  EXPECT_EQ(settings().backgroundImageTypeForChat(&chat), BackgroundImageType::none);
  EXPECT_EQ(settings().chatBubbleTypeForChat(), 4);
  // The picture's file stays although the chat no longer uses it; the reset changes settings only.
  EXPECT_EQ(QDir(*ovGetBackgroundsDirectory(guid)).entryList(QDir::Files), backgrounds);
  reloadFromDisk();
  EXPECT_EQ(settings().backgroundImageTypeForChat(&chat), BackgroundImageType::none);
}

// The window's colour at a point of the preview near its lower left corner, the section shown
// as the window's route.
QColor previewCorner(test::UiFixture& ui) {
  // The navigator disposes of the section with its route, so a guarded pointer is used, which
  // turns null if the widget is destroyed.
  QPointer<QWidget> section;
  runDetached(ui.navigator.push(
                  QStringLiteral("section"),
                  [&section](const QVariant&) {
                    section = new ChatBubbleSettings(nullptr, nullptr);
                    return section.data();
                  },
                  RouteOptions{}),
              QStringLiteral("test"));
  test::UiFixture::processEvents();
  QColor color;
  // If the section was not built the colour stays invalid, and the caller's isValid() check
  // reports it.
  if (section) {
    QWidget* preview = section->findChild<QWidget*>(QStringLiteral("chatBubblePreview"));
    // Three pixels in from the left and bottom edges, translated into the window's coordinates
    // because the picture is taken of the whole window.
    const QPoint at = preview->mapTo(&ui.window, QPoint(3, preview->height() - 3));
    // Grabbing the window and not the preview includes the page behind it, which a
    // half-transparent image needs to get its final colour.
    color = ui.window.grab().toImage().pixelColor(at);
  }
  // The route is removed after each sample, so the next call builds the section anew from the
  // settings of that moment.
  ui.navigator.pop();
  test::UiFixture::processEvents();
  return color;
}

// Takes the same point three times: without an image, with it and with dimming on. The third
// colour must be a mix of the first two.
TEST_F(AppearanceTest, DimmedPreviewInTheDarkThemeIsTheImageAtFortyPercentOverThePage) {
  test::UiFixture ui(Brightness::dark, 1000, 1400);
  const QColor page = previewCorner(ui);
  settings().setBackgroundImageTypeForChat(BackgroundImageType::system);
  settings().setBackgroundImageForChat(QStringLiteral("001.jpg"));
  const QColor image = previewCorner(ui);
  settings().toggleDarkenBackgroundImageInDarkModeForChat();
  const QColor dimmed = previewCorner(ui);
  ASSERT_TRUE(page.isValid() && image.isValid() && dimmed.isValid());
  // If image and page had the same colour, the mix would match whether or not anything was dimmed.
  EXPECT_NE(image, page);
  // Each channel is checked by itself through a pointer to its getter. An image value of 200 over
  // a page value of 20 would have to give 80 + 12 = 92, give or take 4 for rounding.
  for (auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
    EXPECT_NEAR((dimmed.*channel)(), 0.4 * (image.*channel)() + 0.6 * (page.*channel)(), 4);
  }
  // The light theme does not dim.
  ui.useTheme(Brightness::light);
  // Dimming is still switched on here, so only the theme can be what turns it off.
  const QColor light = previewCorner(ui);
  EXPECT_NEAR(light.red(), image.red(), 4);  // the image itself, whatever lies below
}

// Checks the dimming on plain images without a window. The image is made translucent rather than
// darker, so how it looks depends on what lies below.
TEST(AppearanceRulesTest, DimmedOpaqueImageIsTheImageAtFortyPercent) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(QColor(200, 100, 50));
  const QImage dimmed = chat_bubble_settings::dimmedImage(image);
  const QColor pixel = dimmed.pixelColor(3, 3);
  // An alpha of 0.4 is 102 of 255; the tolerance of 0.01 covers the rounding to whole steps.
  EXPECT_NEAR(pixel.alphaF(), 0.4, 0.01);
  // Not black: the colour stays the image's (unpremultiplied).
  EXPECT_NEAR(pixel.red(), 200, 3);
  EXPECT_NEAR(pixel.green(), 100, 3);
  // Over a page colour it blends 40 % image, 60 % page.
  QImage page(8, 8, QImage::Format_RGB32);
  // Blue is used as the page because the image has little of it, so the page's share stands out in
  // the blended colour.
  page.fill(QColor(0, 0, 255));
  QPainter painter(&page);
  painter.drawImage(0, 0, dimmed);
  painter.end();
  const QColor blended = page.pixelColor(3, 3);
  EXPECT_NEAR(blended.red(), 80, 3);         // 0.4 × 200
  EXPECT_NEAR(blended.blue(), 20 + 153, 3);  // 0.4 × 50 + 0.6 × 255
  // Blank covers two cases: an image without any data, and one that has pixels but is wholly
  // transparent. An opaque image is not blank.
  EXPECT_TRUE(chat_bubble_settings::isBlankImage(QImage()));
  QImage clear(4, 4, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  EXPECT_TRUE(chat_bubble_settings::isBlankImage(clear));
  EXPECT_FALSE(chat_bubble_settings::isBlankImage(image));
}

}  // namespace
}  // namespace mervo::appearance_pages_test

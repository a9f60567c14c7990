// The language choice against the real file system and an automation object
// of the test's own that plays the drawing program's Application: the stored
// file, the program's language code, publishing to GlobalUserData, and a
// save that fails without losing the earlier choice.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/framework/translation.h"
#include "host/framework/win/language.h"
#include "tests/support/framework_scopes.h"
#include "tests/support/win/environment.h"

namespace {

using namespace qkfw;

// ---- a small automation object --------------------------------------------

class FakeObject : public IDispatch {
public:
    virtual ~FakeObject() = default;

    // Answers IUnknown always, and IDispatch only while answersDispatch is set. Turning that off
    // gives an object that is not an automation object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || (riid == IID_IDispatch && answersDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the stack owner. Tests check it comes back to 1, which shows every
    // AddRef was matched by a Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Objects live on the test's stack; the count is only watched.
        return --refs;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // One name at a time, compared without case. A DISPID is the member's position plus one, so
    // "GlobalUserData" on FakeApp is 2, and 0 or below never names a member.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count != 1 || !names || !ids) return E_INVALIDARG;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (_wcsicmp(members[i].c_str(), names[0]) == 0) {
                ids[0] = DISPID(i + 1);
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        // Maps the id back to the member's name; an id outside 1 to members.size() is refused.
        if (id < 1 || std::size_t(id) > members.size()) return DISP_E_MEMBERNOTFOUND;
        return Call(members[std::size_t(id) - 1], flags, params, result);
    }

    ULONG refs = 1;
    bool answersDispatch = true;

protected:
    virtual HRESULT Call(const std::wstring& member, WORD flags, DISPPARAMS* params, VARIANT* result) = 0;
    // The order of these names sets each member's DISPID.
    std::vector<std::wstring> members;
};

// One Item put as GlobalUserData received it.
struct ItemPut {
    WORD flags = 0;
    UINT args = 0;
    std::vector<DISPID> named;
    std::vector<VARTYPE> types;  // in the member's own order
    std::wstring key;
    // Stays -1 unless a three-argument call brought a VT_I4 in the middle position.
    LONG second = -1;
    std::wstring value;
};

class FakeUserData final : public FakeObject {
public:
    FakeUserData() { members = {L"Item"}; }
    std::vector<ItemPut> puts;

protected:
    // Every call is recorded whatever the member, since Item is the only one; the flags and named
    // ids show how the caller asked.
    HRESULT Call(const std::wstring&, WORD flags, DISPPARAMS* params, VARIANT*) override {
        ItemPut put;
        put.flags = flags;
        put.args = params ? params->cArgs : 0;
        for (UINT i = 0; params && i < params->cNamedArgs; ++i) put.named.push_back(params->rgdispidNamedArgs[i]);
        // rgvarg holds the last argument first.
        for (UINT i = put.args; i-- > 0;) put.types.push_back(params->rgvarg[i].vt);
        // Only a three-argument call is decoded. Because rgvarg is reversed, v[2] is the first
        // argument (the key) and v[0] the last (the value).
        if (put.args == 3) {
            const VARIANT* v = params->rgvarg;
            if (v[2].vt == VT_BSTR) put.key = v[2].bstrVal;
            if (v[1].vt == VT_I4) put.second = v[1].lVal;
            if (v[0].vt == VT_BSTR) put.value = v[0].bstrVal;
        }
        puts.push_back(put);
        return S_OK;
    }
};

class FakeApp final : public FakeObject {
public:
    FakeApp() { members = {L"UILanguageCode", L"GlobalUserData"}; }

    std::optional<std::wstring> uiLanguage;  // none: the property fails
    FakeUserData* userData = nullptr;         // none: the property gives VT_EMPTY
    bool userDataFails = false;
    int languageReads = 0;

protected:
    HRESULT Call(const std::wstring& member, WORD flags, DISPPARAMS*, VARIANT* result) override {
        // Only property reads are answered; a put or a method call is refused.
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (member == L"UILanguageCode") {
            ++languageReads;
            if (!uiLanguage) return E_FAIL;
            if (result) {
                result->vt = VT_BSTR;
                // Gives the caller a new BSTR, which the caller owns under VARIANT rules.
                result->bstrVal = SysAllocString(uiLanguage->c_str());
            }
            return S_OK;
        }
        // Any member other than UILanguageCode is GlobalUserData here.
        if (userDataFails) return E_FAIL;
        if (result && userData) {
            // The reference handed out in the VARIANT is the caller's to release; the refs checks
            // in the tests show it was.
            userData->AddRef();
            result->vt = VT_DISPATCH;
            result->pdispVal = userData;
        }
        return S_OK;
    }
};

// ---- a private LOCALAPPDATA per test ---------------------------------------

class LanguageChoiceTest : public ::testing::Test {
protected:
    // Each test gets its own folder, made unique by the process id and a counter, and LOCALAPPDATA
    // points there. env_ and language_ put the old values back afterwards.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        static int counter = 0;
        root_ = std::filesystem::path(temp) /
                (L"qk_language_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        env_.Set(L"LOCALAPPDATA", root_.wstring());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    static void SetLocal(const std::wstring& value) { SetEnvironmentVariableW(L"LOCALAPPDATA", value.c_str()); }
    std::filesystem::path Folder() const { return root_ / L"QK Tools"; }
    std::filesystem::path File() const { return Folder() / L"language.txt"; }

    // Creates the folder if needed and replaces any earlier content with exactly these bytes.
    void WriteLanguageFile(const std::string& bytes) const {
        std::filesystem::create_directories(Folder());
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // No file gives nullopt, which tells a missing file apart from an empty one.
    std::optional<std::string> ReadLanguageFile() const {
        std::ifstream in(File(), std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path root_;

private:
    qktest::EnvironmentScope env_;  // LOCALAPPDATA, back after the test
    qktest::LanguageScope language_{kLanguageEnglish};  // the language, back after the test
};

TEST_F(LanguageChoiceTest, FilePathFollowsLocalAppData) {
    // The path is LOCALAPPDATA with "QK Tools\language.txt" appended.
    EXPECT_EQ(LanguageFilePath(), root_.wstring() + L"\\QK Tools\\language.txt");

    // With LOCALAPPDATA unset there is no path: loading gives -1, saving fails, and the current
    // language stays as it was.
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(LanguageFilePath(), L"");
    EXPECT_EQ(LoadLanguageChoice(), -1);
    EXPECT_FALSE(SaveLanguageChoice(3));
    EXPECT_EQ(CurrentLanguageIndex, kLanguageEnglish);

    // A value of 259 characters still gives a path; 260 gives none.
    SetLocal(std::wstring(259, L'a'));
    EXPECT_EQ(LanguageFilePath(), std::wstring(259, L'a') + L"\\QK Tools\\language.txt");
    SetLocal(std::wstring(260, L'a'));
    EXPECT_EQ(LanguageFilePath(), L"");
}

// The table: file contents and the program's codes, with what wins.
TEST_F(LanguageChoiceTest, StoredChoiceThenProgramLanguageThenEnglish) {
    struct Case {
        std::optional<std::string> file;  // none: no language file
        std::optional<std::wstring> host;  // none: UILanguageCode fails
        int expected;
    };
    // The file's first two bytes decide, compared without case. Nothing before them is skipped, so
    // a byte-order mark, a space or a line break makes the file name no code. The program's code
    // is used only when the file names none, and English (0) is the last resort.
    const Case cases[] = {
        {"DE\r\n", L"ENU", 3},
        {"deutsch", L"ITA", 3},
        // "german" reads as "ge", which is no code: the program's language decides.
        {"german", L"ITA", 5},
        {"d", L"ITA", 5},
        {"", L"ITA", 5},
        {"\xEF\xBB\xBF" "de", L"ITA", 5},
        {" de", L"ITA", 5},
        {"\r\nde", L"ITA", 5},
        {std::nullopt, L"CS", 2},
        {std::nullopt, L"ct", 2},
        {std::nullopt, L"ZH", 2},
        {std::nullopt, L"CHS", 0},
        {std::nullopt, L"DEU", 3},
        {std::nullopt, L"ar-SA", 1},
        {std::nullopt, L"D", 0},
        {std::nullopt, L"", 0},
        {std::nullopt, std::nullopt, 0},
        {"ru", std::nullopt, 6},
        // A stored choice beats the program's language.
        {"fr", L"DEU", 4},
        {"en", L"DEU", 0},
    };
    // Each case starts with no file and fresh fakes, so counts and puts belong to this case alone.
    for (const Case& c : cases) {
        std::error_code ignored;
        std::filesystem::remove(File(), ignored);
        if (c.file) WriteLanguageFile(*c.file);
        FakeUserData data;
        FakeApp app;
        app.uiLanguage = c.host;
        app.userData = &data;
        // A value no case expects, so a choice that forgot to assign would show.
        CurrentLanguageIndex = 7;  // something the choice must overwrite
        const std::string label = (c.file ? "file \"" + *c.file + "\"" : "no file") + ", host code " +
                                  (c.host ? std::string(c.host->begin(), c.host->end()) : "failing");
        SyncLanguageFromHost(&app);
        EXPECT_EQ(CurrentLanguageIndex, c.expected) << label;
        // UILanguageCode is read once even when the stored file wins.
        EXPECT_EQ(app.languageReads, 1) << label;
        ASSERT_EQ(data.puts.size(), 1u) << label;
        const ItemPut& put = data.puts[0];
        EXPECT_EQ(put.flags, DISPATCH_PROPERTYPUT) << label;
        // A property put carrying the named DISPID_PROPERTYPUT, with three arguments: the key,
        // then 0, then the chosen language's code.
        EXPECT_EQ(put.named, std::vector<DISPID>{DISPID_PROPERTYPUT}) << label;
        EXPECT_EQ(put.types, (std::vector<VARTYPE>{VT_BSTR, VT_I4, VT_BSTR})) << label;
        EXPECT_EQ(put.key, L"QKTools.Language") << label;
        EXPECT_EQ(put.second, 0) << label;
        EXPECT_EQ(put.value, LanguageCodes[c.expected]) << label;
        // Every reference taken was given back.
        EXPECT_EQ(app.refs, 1u) << label;
        EXPECT_EQ(data.refs, 1u) << label;
    }
}

TEST_F(LanguageChoiceTest, WorksWithoutAnApplicationOrItsAnswers) {
    WriteLanguageFile("es");
    CurrentLanguageIndex = 0;
    // With no Application the file still decides: "es" gives 7.
    SyncLanguageFromHost(nullptr);
    EXPECT_EQ(CurrentLanguageIndex, 7);

    std::filesystem::remove(File());
    CurrentLanguageIndex = 4;
    // With neither the file nor an Application, the choice falls back to English.
    SyncLanguageFromHost(nullptr);
    EXPECT_EQ(CurrentLanguageIndex, kLanguageEnglish);

    // An object that is no automation object: nothing is read or published.
    FakeUserData data;
    FakeApp app;
    // QueryInterface refuses IDispatch here, so the program's language is never read and nothing
    // is published.
    app.answersDispatch = false;
    app.uiLanguage = L"DEU";
    app.userData = &data;
    SyncLanguageFromHost(&app);
    EXPECT_EQ(CurrentLanguageIndex, kLanguageEnglish);
    EXPECT_EQ(app.languageReads, 0);
    EXPECT_TRUE(data.puts.empty());
    EXPECT_EQ(app.refs, 1u);

    // No GlobalUserData (empty or failing): the language is still chosen.
    FakeApp bare;
    bare.uiLanguage = L"TRK";
    // The userData pointer is null, so GlobalUserData comes back VT_EMPTY. The language is chosen
    // all the same: "TRK" gives 8.
    SyncLanguageFromHost(&bare);
    EXPECT_EQ(CurrentLanguageIndex, 8);
    bare.userDataFails = true;
    bare.uiLanguage = L"RUS";
    SyncLanguageFromHost(&bare);
    EXPECT_EQ(CurrentLanguageIndex, 6);
    EXPECT_EQ(bare.refs, 1u);
}

TEST_F(LanguageChoiceTest, PublishingWritesTheCurrentCode) {
    FakeUserData data;
    FakeApp app;
    app.userData = &data;
    for (int index = 0; index < kLanguageCount; ++index) {
        CurrentLanguageIndex = index;
        // Publishes whatever CurrentLanguageIndex holds, one put per call.
        StoreLanguageInHost(&app);
        ASSERT_EQ(data.puts.size(), std::size_t(index) + 1);
        EXPECT_EQ(data.puts.back().key, L"QKTools.Language");
        EXPECT_EQ(data.puts.back().value, LanguageCodes[index]);
    }
    // A null Application makes no call, so the count of puts stays the same.
    StoreLanguageInHost(nullptr);
    EXPECT_EQ(data.puts.size(), std::size_t(kLanguageCount));
    EXPECT_EQ(app.refs, 1u);
    EXPECT_EQ(data.refs, 1u);
}

TEST_F(LanguageChoiceTest, SavingWritesTwoLettersAndMakesThemCurrent) {
    ASSERT_FALSE(std::filesystem::exists(Folder()));
    // The folder did not exist; saving creates it, writes the code's two letters, and makes the
    // choice current.
    EXPECT_TRUE(SaveLanguageChoice(3));  // the folder is created
    EXPECT_EQ(ReadLanguageFile(), std::optional<std::string>("de"));
    EXPECT_EQ(CurrentLanguageIndex, 3);
    EXPECT_EQ(LoadLanguageChoice(), 3);

    for (int index = 0; index < kLanguageCount; ++index) {
        ASSERT_TRUE(SaveLanguageChoice(index));
        const std::wstring code = LanguageCodes[index];
        EXPECT_EQ(ReadLanguageFile(), std::optional<std::string>(std::string(code.begin(), code.end())));
        EXPECT_EQ(LoadLanguageChoice(), index);
        EXPECT_EQ(CurrentLanguageIndex, index);
    }
    // Nothing is left beside the file.
    std::vector<std::wstring> names;
    // Only language.txt is left: no temporary file remains after any save.
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) names.push_back(entry.path().filename().wstring());
    EXPECT_EQ(names, std::vector<std::wstring>{L"language.txt"});
}

TEST_F(LanguageChoiceTest, IndexesOutsideTheLanguagesChangeNothing) {
    WriteLanguageFile("fr");
    CurrentLanguageIndex = 4;
    // 9 and -1 are both outside the languages: nothing is written and the current index stays 4.
    EXPECT_FALSE(SaveLanguageChoice(9));
    EXPECT_FALSE(SaveLanguageChoice(-1));
    EXPECT_EQ(ReadLanguageFile(), std::optional<std::string>("fr"));
    EXPECT_EQ(CurrentLanguageIndex, 4);
}

TEST_F(LanguageChoiceTest, AFailedSaveKeepsTheEarlierChoice) {
    WriteLanguageFile("fr");
    CurrentLanguageIndex = 4;

    // The new file cannot be made: a folder with something in it stands
    // where it would go (an empty one left behind would be cleared); nor
    // can the old one be written in place while a reader holds it, who
    // would let a rename replace it. The folder is what blocks the save.
    const std::filesystem::path stale = Folder() / L"language.txt.new";
    std::filesystem::create_directory(stale);
    std::ofstream(stale / L"kept.txt") << "kept";
    {
        // The reader allows delete sharing, so a rename could replace the file, but it gives no
        // write sharing, so the file cannot be written in place. The folder at the temporary path
        // is therefore what is named as the blocker.
        HANDLE held = CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::wstring blocker;
        EXPECT_FALSE(SaveLanguageChoice(3, &blocker));
        EXPECT_EQ(blocker, stale.wstring());
        CloseHandle(held);
    }
    EXPECT_EQ(ReadLanguageFile(), std::optional<std::string>("fr"));
    EXPECT_EQ(CurrentLanguageIndex, 4);
    std::filesystem::remove_all(stale);

    // The old file cannot be replaced while someone holds it open.
    {
        // Without FILE_SHARE_DELETE even a rename cannot replace the file, so the file itself is
        // named as the blocker.
        HANDLE held = CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::wstring blocker;
        EXPECT_FALSE(SaveLanguageChoice(3, &blocker));
        EXPECT_EQ(blocker, File().wstring());
        CloseHandle(held);
    }
    EXPECT_EQ(ReadLanguageFile(), std::optional<std::string>("fr"));
    EXPECT_EQ(CurrentLanguageIndex, 4);
    EXPECT_FALSE(std::filesystem::exists(Folder() / L"language.txt.new"));
    EXPECT_EQ(LoadLanguageChoice(), 4);

    // Afterwards a save goes through again.
    EXPECT_TRUE(SaveLanguageChoice(3));
    EXPECT_EQ(ReadLanguageFile(), std::optional<std::string>("de"));
}

TEST_F(LanguageChoiceTest, TheFileIsReadWhileAnotherWriterHasItOpen) {
    WriteLanguageFile("it");
    HANDLE writer = CreateFileW(File().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The writer allows read sharing, and loading reads through it: "it" gives 5.
    EXPECT_EQ(LoadLanguageChoice(), 5);
    CloseHandle(writer);
    // Only the first 15 bytes are read.
    WriteLanguageFile(std::string(15, 'x') + "de");
    EXPECT_EQ(LoadLanguageChoice(), -1);
}

TEST_F(LanguageChoiceTest, ArabicChosenThroughTheFileMarksEveryPiece) {
    WriteLanguageFile("ar");
    FakeApp app;
    app.uiLanguage = L"ENU";
    // The stored "ar" beats the program's ENU.
    SyncLanguageFromHost(&app);
    ASSERT_EQ(CurrentLanguageIndex, kLanguageArabic);
    // Translated in Arabic, each piece between the '|' separators is wrapped in its own embedding
    // and pop marks, so each is at least three characters long.
    const std::wstring units = TranslateText(L"mm|cm|m|in");
    std::vector<std::wstring> items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = units.find(L'|', from);
        items.push_back(units.substr(from, bar == std::wstring::npos ? std::wstring::npos : bar - from));
        if (bar == std::wstring::npos) break;
        from = bar + 1;
    }
    ASSERT_EQ(items.size(), 4u);
    for (const std::wstring& item : items) {
        ASSERT_GE(item.size(), 3u);
        EXPECT_EQ(item.front(), kRightToLeftEmbedding);
        EXPECT_EQ(item.back(), kPopDirectionalFormatting);
    }
    const std::wstring skipped = TranslateText(
        L"%d part(s) were skipped - each one is larger than the sheet, so no arrangement can fit it.\n\n"
        L"They were left exactly where they are in the document.");
    // Each paragraph is wrapped on its own: a pop mark closes the first just before the blank
    // line, and an embedding mark opens the second just after it.
    const std::size_t breaks = skipped.find(L"\n\n");
    ASSERT_NE(breaks, std::wstring::npos);
    EXPECT_EQ(skipped[breaks - 1], kPopDirectionalFormatting);
    EXPECT_EQ(skipped[breaks + 2], kRightToLeftEmbedding);
}

}  // namespace

// The online pages of the sample menu through `zektool frontend run`, clicked where
// `zektool frontend locate` finds their gizmos: without a lobby service the log-in fails with
// its text and the news page apologises; the news page's link opens its address through the
// opener on PATH as one argument.
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include <cstdlib>

#include "tests/tools/program_run.h"
#include "tests/tools/tool_run.h"

namespace {

class OnlinePagesTool : public ToolRunTest {
protected:
  // "x y" of the gizmo on the page, or "" with a test failure.
  std::string Where(const std::string &page, const std::string &gizmo) {
    if (Tool("frontend locate . '" + page + "' '" + gizmo + "'") != 0) {
      ADD_FAILURE() << page << " " << gizmo << ": " << err;
      return "";
    }
    std::string where = out;
    while (!where.empty() && (where.back() == '\n' || where.back() == '\r')) where.pop_back();
    return where;
  }
  // A click at that place at time t (seconds).
  static std::string Click(const std::string &where, double t) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    s << t << " mouse move " << where << "\n" << t + 0.1 << " mouse button left down\n"
      << t + 0.15 << " mouse button left up\n";
    return s.str();
  }
};

TEST_F(OnlinePagesTool, LogInWithoutServiceNewsApologyAndLink) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' '" + P("bin") + "' && cp '" +
                     std::string(ZEK_DATA_DIR) + "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + P("opened.part") + "' && mv '" +
                            P("opened.part") + "' '" + P("opened.txt") + "'\n");
  ASSERT_EQ(RunShell("chmod 700 '" + P("bin/xdg-open") + "'"), 0);
  const std::string online = Where("MAIN MENU", "Online"), login = Where("ZEK_ONLINE_LOGIN", "Login"),
                    failureOk = Where("JOIN FAILURE PAGE", "Failure OK"),
                    news = Where("ZEK_ONLINE_LOGIN", "Whats New"), link = Where("SIM_WHATS_NEW", "Link");
  ASSERT_FALSE(online.empty() || login.empty() || failureOk.empty() || news.empty() || link.empty());
  // Escape drops the forced profile popup; Online, Log In (no service: the failure page), OK,
  // Online again, News, then the link.
  Write("keys.txt", "0.20 key down 0x01\n0.25 key up 0x01\n" + Click(online, 0.5) + Click(login, 1.0) +
                        Click(failureOk, 1.5) + Click(online, 2.0) + Click(news, 2.5) + Click(link, 3.0));
  ASSERT_EQ(Run(ZEKTOOL_PATH,
                "frontend run . --input keys.txt --frames 80 --show failure --show 'gizmo:News List'",
                "PATH='" + P("bin") + "':\"$PATH\""),
            0)
      << err;
  const char *steps[] = {"\"ZEK_ONLINE_LOGIN\"", "\"JOIN FAILURE PAGE\"", "\"MAIN MENU\"", "\"ZEK_ONLINE_LOGIN\"",
                         "\"SIM_WHATS_NEW\"", "failure \"Could not connect to the server !\""};
  size_t at = 0;
  for (const char *s : steps) {
    at = out.find(s, at);
    ASSERT_NE(at, std::string::npos) << s << "\n" << out;
  }
  // The news list's rows: the two apologies with an empty line between, nothing else.
  std::istringstream lines(out);
  std::string line, rows;
  while (std::getline(lines, line))
    if (line.rfind("row ", 0) == 0) rows += line.substr(line.find('"')) + "\n";
  EXPECT_EQ(rows,
            "\"Sorry, failed to read News from the ZEK Servers.\"\n\"\"\n"
            "\"Please connect to the internet and try again.\"\n")
      << out;
  std::string opened;
  for (int i = 0; i < 500 && opened.empty(); i++) {
    if (Exists("opened.txt")) opened = Read("opened.txt");
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(opened, "1\nhttps://example.org\n");
}

}  // namespace

namespace {

TEST_F(OnlinePagesTool, WrongPasswordAgainstTheLobbyService) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  const int port = programrun::FreeHostPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // The service runs on its own for a minute at most; its process id is kept to stop it.
  ASSERT_EQ(RunShell("cd '" + folder + "' && ('" + std::string(ZEKTOOL_PATH) + "' lobby serve --port " +
                     std::to_string(port) + " --seconds 60 --log > svc.txt 2>&1 & echo $! > svc.pid)"),
            0);
  for (int i = 0; i < 200 && Read("svc.txt").find("lobby service on port") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Tool("lobby login " + address + " racer secretword --register"), 0) << err;
  ASSERT_NE(out.find("register 0"), std::string::npos) << out;
  const std::string online = Where("MAIN MENU", "Online"), login = Where("ZEK_ONLINE_LOGIN", "Login");
  ASSERT_FALSE(online.empty() || login.empty());
  // The log-in page shows the profile's user name and gives the empty password box the
  // keyboard: the password is typed (key codes of the letters), then Log In.
  auto typed = [](const std::vector<int> &codes) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    double t = 1.0;
    for (int code : codes) {
      s << t << " key down 0x" << std::hex << code << std::dec << "\n" << t + 0.05 << " key up 0x" << std::hex << code
        << std::dec << "\n";
      t += 0.1;
    }
    return s.str();
  };
  const std::vector<int> badword = {0x30, 0x1E, 0x20, 0x11, 0x18, 0x13, 0x20};
  const std::vector<int> secretword = {0x1F, 0x12, 0x2E, 0x13, 0x12, 0x14, 0x11, 0x18, 0x13, 0x20};
  // The first run drops the forced profile popup; the second finds the profile it made.
  Write("keys.txt", "0.20 key down 0x01\n0.25 key up 0x01\n" + Click(online, 0.5) + typed(badword) + Click(login, 2.2));
  Write("keys2.txt", Click(online, 0.5) + typed(secretword) + Click(login, 2.2));
  const int code = Tool("frontend run . --input keys.txt --frames 60 --lobby " + address +
                        " --set 'Online UserName=racer' --show failure");
  const std::string wrong = out, wrongErr = err;
  const int rightCode = Tool("frontend run . --input keys2.txt --frames 60 --lobby " + address +
                             " --set 'Online UserName=racer' --show failure");
  const std::string right = out, rightErr = err;
  const int pid = atoi(Read("svc.pid").c_str());
  if (pid > 0) kill(pid, SIGTERM);
  ASSERT_EQ(code, 0) << wrongErr;
  size_t at = wrong.find("\"ZEK_ONLINE_LOGIN\"");
  ASSERT_NE(at, std::string::npos) << wrong;
  EXPECT_NE(wrong.find("\"JOIN FAILURE PAGE\"", at), std::string::npos) << wrong;
  EXPECT_NE(wrong.find("failure \"Login Failed: Invalid Username/Password !\""), std::string::npos) << wrong;
  // The right password: the lobby (through the log-in success page, which moves on at once).
  ASSERT_EQ(rightCode, 0) << rightErr << right;
  at = right.find("\"ZEK_ONLINE_LOGIN\"");
  ASSERT_NE(at, std::string::npos) << right;
  EXPECT_NE(right.find("\"ZEK_ONLINE_LOBBY\"", at), std::string::npos) << right;
  EXPECT_NE(right.find("failure \"\""), std::string::npos) << right;
  const std::string log = Read("svc.txt");
  EXPECT_NE(log.find("login racer"), std::string::npos) << log;
  EXPECT_EQ(log.find("secretword"), std::string::npos) << "no password reaches the service's log";
  EXPECT_EQ(log.find("badword"), std::string::npos);
}

}  // namespace

namespace {

// Registration from the log-in page against a running service: a confirmation that differs
// shows its failure and nothing reaches the service; the same passwords register the account.
TEST_F(OnlinePagesTool, RegistrationNeedsTheSameConfirmation) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  const int port = programrun::FreeHostPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(RunShell("cd '" + folder + "' && ('" + std::string(ZEKTOOL_PATH) + "' lobby serve --port " +
                     std::to_string(port) + " --seconds 60 --log > svc.txt 2>&1 & echo $! > svc.pid)"),
            0);
  for (int i = 0; i < 200 && Read("svc.txt").find("lobby service on port") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string online = Where("MAIN MENU", "Online"), confirm = Where("ZEK_ONLINE_LOGIN", "Confirm Password"),
                    reg = Where("ZEK_ONLINE_LOGIN", "Register");
  ASSERT_FALSE(online.empty() || confirm.empty() || reg.empty());
  // The password box has the keyboard when the page shows; the confirmation box takes it when
  // clicked.
  auto typed = [](const std::vector<int> &codes, double t) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    for (int code : codes) {
      s << t << " key down 0x" << std::hex << code << std::dec << "\n" << t + 0.05 << " key up 0x" << std::hex << code
        << std::dec << "\n";
      t += 0.1;
    }
    return s.str();
  };
  const std::vector<int> abc = {0x1E, 0x30, 0x2E}, abd = {0x1E, 0x30, 0x20};
  Write("keys.txt", "0.20 key down 0x01\n0.25 key up 0x01\n" + Click(online, 0.5) + typed(abc, 1.0) +
                        Click(confirm, 1.5) + typed(abd, 2.0) + Click(reg, 2.6));
  Write("keys2.txt", Click(online, 0.5) + typed(abc, 1.0) + Click(confirm, 1.5) + typed(abc, 2.0) + Click(reg, 2.6));
  const int code = Tool("frontend run . --input keys.txt --frames 60 --lobby " + address +
                        " --set 'Online UserName=racer' --show failure");
  const std::string differ = out, differErr = err;
  const std::string logAfterDiffer = Read("svc.txt");
  const int sameCode = Tool("frontend run . --input keys2.txt --frames 60 --lobby " + address +
                            " --set 'Online UserName=racer' --show failure");
  const std::string same = out, sameErr = err;
  const int pid = atoi(Read("svc.pid").c_str());
  if (pid > 0) kill(pid, SIGTERM);
  ASSERT_EQ(code, 0) << differErr;
  const size_t at = differ.find("\"ZEK_ONLINE_LOGIN\"");
  ASSERT_NE(at, std::string::npos) << differ;
  EXPECT_NE(differ.find("\"JOIN FAILURE PAGE\"", at), std::string::npos) << differ;
  EXPECT_NE(differ.find("failure \"Password Confirmation Failed!|Please re-enter passwords\""), std::string::npos)
      << differ;
  EXPECT_EQ(logAfterDiffer.find("register"), std::string::npos) << "the service heard nothing\n" << logAfterDiffer;
  ASSERT_EQ(sameCode, 0) << sameErr;
  EXPECT_NE(same.find("\"REGISTER_SUCCESSFUL\""), std::string::npos) << same;
  EXPECT_NE(Read("svc.txt").find("register racer"), std::string::npos) << Read("svc.txt");
}

}  // namespace

namespace {

// A chat room made with a password from the lobby page: entering it from the room list asks
// for the password, and only the service judges it ("Incorrect Password." for another one).
TEST_F(OnlinePagesTool, ChatRoomEnteredOnlyWithItsPassword) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  const std::string online = Where("MAIN MENU", "Online"), login = Where("ZEK_ONLINE_LOGIN", "Login"),
                    newRoom = Where("ZEK_ONLINE_LOBBY", "New Chat Room"),
                    roomName = Where("MULTI CHATROOM CREATE", "Chat Room Name"),
                    roomPassword = Where("MULTI CHATROOM CREATE", "Chat Room Password"),
                    create = Where("MULTI CHATROOM CREATE", "Chat Room Create");
  // The room list is empty until the service fills it: its first row lies just below the
  // list's top, across from its middle.
  const std::string list = Where("ZEK_ONLINE_LOBBY", "Chat Rooms");
  const std::string firstRoom = list.empty() ? "" : list.substr(0, list.find(' ')) + " 62";
  const std::string typedPassword = Where("ONLINE CLIENT CHAT PASSWORD ENTRY", "Chat Password"),
                    passwordOk = Where("ONLINE CLIENT CHAT PASSWORD ENTRY", "Chat Password OK");
  ASSERT_FALSE(online.empty() || login.empty() || newRoom.empty() || roomName.empty() || roomPassword.empty() ||
               create.empty() || firstRoom.empty() || typedPassword.empty() || passwordOk.empty());
  // The service runs on its own for a minute at most; its process id is kept to stop it.
  const int port = programrun::FreeHostPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(RunShell("cd '" + folder + "' && ('" + std::string(ZEKTOOL_PATH) + "' lobby serve --port " +
                     std::to_string(port) + " --seconds 60 --log > svc.txt 2>&1 & echo $! > svc.pid)"),
            0);
  for (int i = 0; i < 200 && Read("svc.txt").find("lobby service on port") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Tool("lobby login " + address + " racer secret --register"), 0) << err;
  auto typed = [](const std::vector<int> &codes, double t) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    for (int code : codes) {
      s << t << " key down 0x" << std::hex << code << std::dec << "\n" << t + 0.05 << " key up 0x" << std::hex << code
        << std::dec << "\n";
      t += 0.1;
    }
    return s.str();
  };
  const std::vector<int> secret = {0x1F, 0x12, 0x2E, 0x13, 0x12, 0x14}, den = {0x20, 0x12, 0x31}, pw = {0x19, 0x11},
                         xx = {0x2D, 0x2D};
  // Log in, make the room "den" with the password "pw", then pick it in the list and try a
  // wrong password; the second run tries the right one.
  const std::string logIn = Click(online, 0.5) + typed(secret, 1.0) + Click(login, 1.8);
  Write("keys.txt", "0.20 key down 0x01\n0.25 key up 0x01\n" + logIn + Click(newRoom, 2.6) + Click(roomName, 3.0) +
                        typed(den, 3.3) + Click(roomPassword, 3.8) + typed(pw, 4.1) + Click(create, 4.5) +
                        Click(firstRoom, 5.2) + Click(typedPassword, 5.7) + typed(xx, 6.0) + Click(passwordOk, 6.4));
  // The room is picked at the same time as in the first run: the lobby's room list can take a
  // few seconds to arrive on a loaded machine.
  Write("keys2.txt", logIn + Click(firstRoom, 5.2) + Click(typedPassword, 5.7) + typed(pw, 6.0) +
                         Click(passwordOk, 6.4));
  const std::string run = "frontend run . --frames 150 --lobby " + address +
                          " --set 'Online UserName=racer' --show failure --show 'gizmo:Chat Header'";
  const int code = Tool(run + " --input keys.txt");
  const std::string wrong = out, wrongErr = err;
  const int rightCode = Tool(run + " --input keys2.txt");
  const std::string right = out, rightErr = err;
  const int pid = atoi(Read("svc.pid").c_str());
  if (pid > 0) kill(pid, SIGTERM);
  ASSERT_EQ(code, 0) << wrongErr;
  size_t at = wrong.find("\"ZEK_ONLINE_LOBBY\"");
  ASSERT_NE(at, std::string::npos) << wrong;
  at = wrong.find("\"ONLINE CLIENT CHAT PASSWORD ENTRY\"", at);
  ASSERT_NE(at, std::string::npos) << wrong;
  EXPECT_NE(wrong.find("\"JOIN FAILURE PAGE\"", at), std::string::npos) << wrong;
  EXPECT_NE(wrong.find("failure \"Incorrect Password.\""), std::string::npos) << wrong;
  ASSERT_EQ(rightCode, 0) << rightErr;
  EXPECT_EQ(right.find("\"JOIN FAILURE PAGE\""), std::string::npos) << right;
  EXPECT_NE(right.find("CHATBOX - den"), std::string::npos) << right;
  const std::string log = Read("svc.txt");
  EXPECT_EQ(log.find("pw"), std::string::npos) << "no room password in the service's log\n" << log;
}

}  // namespace

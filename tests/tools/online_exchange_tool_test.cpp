// The online setup exchange of the sample menu through `zektool frontend run` against
// `zektool lobby serve`: a setup uploaded under a name another account owns is refused with its
// message, and the service keeps the owner's file.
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

class OnlineExchangeTool : public ToolRunTest {
protected:
  // "x y" of the gizmo (or of its row) on the page, or "" with a test failure.
  std::string Where(const std::string &words) {
    if (Tool("frontend locate . " + words) != 0) {
      ADD_FAILURE() << words << ": " << err;
      return "";
    }
    std::string where = out;
    while (!where.empty() && (where.back() == '\n' || where.back() == '\r')) where.pop_back();
    return where;
  }
  static int X(const std::string &where) { return atoi(where.c_str()); }
  static int Y(const std::string &where) { return atoi(where.c_str() + where.find(' ') + 1); }
  // A click at (x, y) at time t (seconds).
  static std::string Click(int x, int y, double t) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    s << t << " mouse move " << x << " " << y << "\n"
      << t + 0.1 << " mouse button left down\n"
      << t + 0.15 << " mouse button left up\n";
    return s.str();
  }
  static std::string Click(const std::string &where, double t) { return Click(X(where), Y(where), t); }
  // Key presses of the scan codes from time t, a tenth of a second apart.
  static std::string Typed(const std::vector<int> &codes, double t) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    for (int code : codes) {
      s << t << " key down 0x" << std::hex << code << std::dec << "\n"
        << t + 0.05 << " key up 0x" << std::hex << code << std::dec << "\n";
      t += 0.1;
    }
    return s.str();
  }
};

TEST_F(OnlineExchangeTool, UploadOverAnotherAccountsSetupIsRefused) {
  const std::string tool = std::string("'") + ZEKTOOL_PATH + "'";
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' '" + P("mine") + "' '" + P("back") +
                     "' && cp '" + std::string(ZEK_DATA_DIR) + "'/UIData/* '" + P("UIData") + "'/ && cd '" + folder +
                     "' && " + tool + " profile new Bob Profiles/ >/dev/null && mkdir -p Profiles/Bob/Settings/Monza"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  Write("mine/fast.svm", "[owner setup]\n");
  Write("Profiles/Bob/Settings/Monza/fast.svm", "[other setup]\n");

  // The lists stand where the menu places them; their rows are found from the first row of
  // the local folder list ("Common", always there) and the row height it gives.
  const std::string online = Where("'MAIN MENU' Online"), login = Where("ZEK_ONLINE_LOGIN Login"),
                    setups = Where("ZEK_ONLINE_LOBBY 'Lobby Setups'"),
                    common = Where("GARAGEONLINEPAGE 'Local Folders' row 0"),
                    remoteFolders = Where("GARAGEONLINEPAGE 'Remote Folders'"),
                    localSetups = Where("GARAGEONLINEPAGE 'Local Setups'"),
                    upload = Where("GARAGEONLINEPAGE 'Upload Setup'");
  ASSERT_FALSE(online.empty() || login.empty() || setups.empty() || common.empty() || remoteFolders.empty() ||
               localSetups.empty() || upload.empty());
  const int localTop = 400, remoteTop = 40;  // the lists' tops in the menu source
  const int half = Y(common) - localTop, rowHeight = 2 * half;
  ASSERT_GT(half, 0) << common;

  // The service runs on its own for a minute at most; its process id is kept to stop it.
  const int port = programrun::FreeHostPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(RunShell("cd '" + folder + "' && (" + tool + " lobby serve --port " + std::to_string(port) +
                     " --seconds 60 --folder setups/Monza > svc.txt 2>&1 & echo $! > svc.pid)"),
            0);
  for (int i = 0; i < 200 && Read("svc.txt").find("lobby service on port") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Tool("lobby login " + address + " owner ownerword --register"), 0) << err;
  ASSERT_EQ(Tool("lobby login " + address + " other secret --register"), 0) << err;
  ASSERT_EQ(Tool("lobby upload " + address + " owner ownerword setups Monza mine/fast.svm"), 0) << out << err;
  EXPECT_EQ(out, "upload 0\n");

  // Log in as the other account, open the exchange, choose the store's folder, the local
  // folder "Monza" and its "fast", then Upload.
  const std::vector<int> secret = {0x1F, 0x12, 0x2E, 0x13, 0x12, 0x14};
  Write("keys.txt", Click(online, 0.5) + Typed(secret, 1.0) + Click(login, 1.8) + Click(setups, 2.6) +
                        Click(X(remoteFolders), remoteTop + half, 3.4) + Click(X(common), Y(common) + rowHeight, 4.0) +
                        Click(X(localSetups), Y(common), 4.6) + Click(upload, 5.2));
  const int code = Tool("frontend run . --input keys.txt --frames 130 --lobby " + address +
                        " --set 'Online UserName=other' --show failure --show 'gizmo:Remote Setups' --show 'gizmo:Local "
                        "Setups'");
  const std::string run = out, runErr = err;
  const int downloaded = Tool("lobby download " + address + " owner ownerword setups Monza fast.svm back");
  const std::string download = out + err;
  const int pid = atoi(Read("svc.pid").c_str());
  if (pid > 0) kill(pid, SIGTERM);

  ASSERT_EQ(code, 0) << runErr;
  size_t at = run.find("\"GARAGEONLINEPAGE\"");
  ASSERT_NE(at, std::string::npos) << run;
  EXPECT_NE(run.find("\"JOIN FAILURE PAGE\"", at), std::string::npos) << run;
  EXPECT_NE(run.find("failure \"Cannot overwrite setup. You are not the owner of this file.\""), std::string::npos)
      << run;
  EXPECT_NE(run.find("\"fast\" selected"), std::string::npos) << "the upload had its local file\n" << run;
  // The owner's bytes are what the store still gives; the other account's file is untouched.
  ASSERT_EQ(downloaded, 0) << download;
  EXPECT_EQ(Read("back/fast.svm"), "[owner setup]\n");
  EXPECT_EQ(Read("Profiles/Bob/Settings/Monza/fast.svm"), "[other setup]\n");
}

}  // namespace

#pragma once
// The persisted logo flag: whether the book cover and the sweep light use the
// alternative artwork. Stored under "__Option_GameBgLogo_data" in the
// engine's key-value store as the indented JSON {"IsChangeBg": false}; read
// once per process and written (and flushed) only when the flag changes. A
// stored text that is empty, "null" or not a valid record gives the default
// record, which is then written back. Main thread only.

#include <optional>
#include <string>

namespace Main::GameBg {

struct GameBgLogoData {
    bool IsChangeBg = false;
};

class GameBgLogoHelper {
public:
    GameBgLogoHelper() = delete;
    static inline const std::string SaveKey = "__Option_GameBgLogo_data";

    // The cached record, loaded on first use.
    static GameBgLogoData& CacheData();
    static bool IsChangeGameLogo();
    static void SetIsChangeBg(bool tIsChangeBg);
    static GameBgLogoData LoadData();
    static void SaveData(const GameBgLogoData& tData);

private:
    static inline std::optional<GameBgLogoData> _cacheData;
};

}  // namespace Main::GameBg

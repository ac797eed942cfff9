#include "player/shell.h"
#include "player/text.h"

namespace vexlo::player {

void registerFileType(PlayerContext& context, std::string programPath, const std::string& extensionList,
                      std::string iconPath, const std::string& description, std::string typeName) {
    Toolkit& toolkit = context.toolkit;
    if (programPath.empty()) {
        std::string directory = toolkit.programDirectory();
        // A drive root comes with its backslash already.
        if (rightText(directory, 1) != "\\") {
            directory += "\\";
        }
        programPath = directory + toolkit.executableName();
    }
    if (iconPath.empty()) {
        iconPath = programPath;
    }
    if (typeName.empty()) {
        typeName = extensionList;
    }

    // The user's own classes: merged into HKEY_CLASSES_ROOT, writable without
    // administrator rights. Results are not checked: the start goes on.
    const RegistryRoot root = RegistryRoot::CurrentUserClasses;
    toolkit.writeRegistryValue(root, typeName + "\\", description);
    toolkit.writeRegistryValue(root, typeName + "\\EditFlags", uint32_t{2});
    toolkit.writeRegistryValue(root, typeName + "\\Shell\\Open\\Command\\", "\"" + programPath + "\" \"%1\"");
    toolkit.writeRegistryValue(root, typeName + "\\DefaultIcon\\", iconPath + ",0");
    for (const std::string& extension : splitText(extensionList, "|")) {
        toolkit.writeRegistryValue(root, "." + extension + "\\", typeName);
    }
}

} // namespace vexlo::player

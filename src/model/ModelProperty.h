#pragma once

#include <QMetaType>
#include <QString>

// Every observed property of the application model, in declaration order.
// Views learn of a change through the model's willChange and changed signals,
// which carry one of these.
enum class ModelProperty {
    // families and the catalog
    families,
    providerFamilies,
    listed,
    googleCatalog,
    googleLoad,
    // the listing
    visibleRevision,
    visible,
    classCounts,
    groupCounts,
    foundries,
    // filter, search, glyph browser and web export
    filter,
    searchText,
    glyphText,
    glyphStatus,
    glyphFamily,
    cssExport,
    // preview and view settings
    previewText,
    previewSize,
    previewScaling,
    viewMode,
    rowDensity,
    sort,
    // selection, focus and comparison
    selection,
    focusedID,
    showDetail,
    showProblems,
    compareIDs,
    // status, problems and activations
    status,
    problems,
    activations,
    activeFamilies,
    missingActive,
    errorMessage,
    isReady,
    openFailure,
    // collections, window geometry, toast and prompts
    collections,
    contentLeft,
    searchInset,
    toast,
    collectionPrompt,
    collectionToDelete,
    smartCollections,
    smartCounts,
    smartPrompt,
    smartToDelete,
    googleAddToConfirm,
    googleAddProgress,
    // folders and linked libraries
    root,
    extraRoots,
    linkedLibraries,
    linkProgress,
    showLinkSheet,
    revealFamilyID,
    needsLibraryFolder,
    // the open library
    familyPaths,
    onlinePaths,
};

Q_DECLARE_METATYPE(ModelProperty)

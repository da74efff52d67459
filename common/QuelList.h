// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelList.h: a list of pointers over one node array, without allocation per insertion
#ifndef ZORVAN_COMMON_QUEL_LIST_H
#define ZORVAN_COMMON_QUEL_LIST_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace QuelCommon {

template <typename T>
struct SNode {
  T* pPointer;
  SNode* pPrevNode;
  SNode* pNextNode;
};

/// The used nodes form a chain from the first node in insertion order,
/// followed by the free ones. Values are not owned.
template <typename T>
class CQuelList {
 public:
  explicit CQuelList(int32_t iMaxNodeCount = 50)
      : m_iCurrentNodeCount(0), m_iMaxNodeCount(iMaxNodeCount > 0 ? iMaxNodeCount : 50), m_pNodes(nullptr),
        m_pFirst(nullptr), m_pLast(nullptr), m_pCurrent(nullptr) {}
  virtual ~CQuelList() { free(m_pNodes); }

  int32_t size() const { return m_iCurrentNodeCount; }

  /// Appends a value; refuses null and refuses when growing fails.
  bool push_back(T* pItem) {
    if (!pItem) return false;
    if (!m_pNodes) {
      m_pNodes = static_cast<SNode<T>*>(malloc(sizeof(SNode<T>) * m_iMaxNodeCount));
      if (!m_pNodes) return false;
      InitStorage(m_pNodes, m_iMaxNodeCount - 1);
    } else if (!m_pCurrent) {
      if (!ExpandList()) return false;
    }
    m_pCurrent->pPointer = pItem;
    m_pCurrent = m_pCurrent->pNextNode;
    m_iCurrentNodeCount++;
    return true;
  }

  T* begin() const { return m_iCurrentNodeCount ? m_pFirst->pPointer : nullptr; }

  void pop_front() {
    if (m_iCurrentNodeCount == 0) return;
    SNode<T>* pNode = m_pFirst;
    if (pNode->pNextNode) m_pFirst = pNode->pNextNode;
    CleanOneNode(pNode);
    m_iCurrentNodeCount--;
  }

  bool erase(T* pItem) {
    if (m_iCurrentNodeCount == 0 || !pItem) return false;
    SNode<T>* pNode = m_pFirst;
    for (int32_t i = 0; i < m_iCurrentNodeCount; i++, pNode = pNode->pNextNode) {
      if (pNode->pPointer != pItem) continue;
      if (pNode == m_pFirst) {
        pop_front();
      } else {
        CleanOneNode(pNode);
        m_iCurrentNodeCount--;
      }
      return true;
    }
    return false;
  }

  bool findNode(T* pItem) const {
    SNode<T>* pNode = m_pFirst;
    for (int32_t i = 0; i < m_iCurrentNodeCount; i++, pNode = pNode->pNextNode)
      if (pNode->pPointer == pItem) return true;
    return false;
  }

  /// The value at position i of the chain (0 = first), null past the end.
  T* getNode(int32_t i) const {
    if (i < 0 || i >= m_iCurrentNodeCount) return nullptr;
    SNode<T>* pNode = m_pFirst;
    while (i-- > 0) pNode = pNode->pNextNode;
    return pNode->pPointer;
  }

  int32_t capacity() const { return m_iMaxNodeCount; }

 private:
  CQuelList(const CQuelList&) = delete;
  CQuelList& operator=(const CQuelList&) = delete;

  // Chains nodes 0..iLast in order; a spare tail node (the one past the last
  // real node) keeps removal simple when the list is full.
  void InitStorage(SNode<T>* pList, int32_t iLast) {
    pList[0].pPrevNode = nullptr;
    pList[0].pPointer = nullptr;
    pList[0].pNextNode = iLast > 0 ? &pList[1] : nullptr;
    for (int32_t i = 1; i < iLast; i++) {
      pList[i].pPrevNode = &pList[i - 1];
      pList[i].pPointer = nullptr;
      pList[i].pNextNode = &pList[i + 1];
    }
    if (iLast > 0) {
      pList[iLast].pPrevNode = &pList[iLast - 1];
      pList[iLast].pPointer = nullptr;
      pList[iLast].pNextNode = nullptr;
    }
    m_pFirst = &pList[0];
    m_pLast = &pList[iLast];
    m_pCurrent = &pList[0];
  }

  // Doubles the capacity, copying the values in chain order.
  bool ExpandList() {
    const int32_t iNewCount = m_iMaxNodeCount * 2;
    SNode<T>* pNew = static_cast<SNode<T>*>(malloc(sizeof(SNode<T>) * iNewCount));
    if (!pNew) return false;
    SNode<T>* pOldFirst = m_pFirst;
    SNode<T>* pNode = pOldFirst;
    SNode<T>* pOld = m_pNodes;
    InitStorage(pNew, iNewCount - 1);
    for (int32_t i = 0; i < m_iCurrentNodeCount; i++, pNode = pNode->pNextNode) pNew[i].pPointer = pNode->pPointer;
    free(pOld);
    m_pNodes = pNew;
    m_pCurrent = &pNew[m_iCurrentNodeCount];
    m_iMaxNodeCount = iNewCount;
    return true;
  }

  // Moves a node, now unused, to the end of the chain.
  void CleanOneNode(SNode<T>* pNode) {
    pNode->pPointer = nullptr;
    if (pNode == m_pLast) {
      if (!m_pCurrent) m_pCurrent = pNode;
      return;
    }
    if (pNode->pPrevNode) pNode->pPrevNode->pNextNode = pNode->pNextNode;
    if (pNode->pNextNode) pNode->pNextNode->pPrevNode = pNode->pPrevNode;
    pNode->pPrevNode = m_pLast;
    pNode->pNextNode = nullptr;
    m_pLast->pNextNode = pNode;
    m_pLast = pNode;
    if (!m_pCurrent) m_pCurrent = pNode;
  }

  int32_t m_iCurrentNodeCount;
  int32_t m_iMaxNodeCount;
  SNode<T>* m_pNodes;
  SNode<T>* m_pFirst;
  SNode<T>* m_pLast;
  SNode<T>* m_pCurrent;
};

/// A list that refuses a value it already holds.
template <typename T>
class CQuelNonDuplicatedList : public CQuelList<T> {
 public:
  bool push_back(T* pItem) {
    if (this->findNode(pItem)) return false;
    return CQuelList<T>::push_back(pItem);
  }
};

}  // namespace QuelCommon

#endif
